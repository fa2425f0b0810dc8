import { CircleCheck, Globe, KeyRound, Link, Trash2 } from 'lucide-react';
import { memo, useCallback, useRef } from 'react';
import { gatewayText } from '../../../gateway/catalogue';
import { keyBelongsTo } from '../../../gateway/resolve';
import { useSettingsStore } from '../../settingsStore';
import type { ModelCategory, ModelConfig } from '../../types';
import { modelCardTexts as t, staleKeyTexts, testTexts } from '../catalogue';
import { maskGlobalKey } from '../keyMask';
import { noteSettingsRender } from '../renderProbe';
import { ENTER_ONLY, pressable } from '../kit/pressable';
import { SettingsButton } from '../kit/SettingsButton';
import { SettingsInlineField } from '../kit/SettingsInlineField';
import { SettingsInput } from '../kit/SettingsInput';
import { useConnectionTest } from '../useConnectionTest';
import { StaleKeyNotice } from './StaleKeyNotice';

// The global address and key show in every card that uses them; these small
// parts follow the global endpoint so that the cards themselves do not.
function GlobalBaseHint() {
  const base = useSettingsStore((s) => s.globalApi.baseUrl);
  return <>{t.globalHint(base)}</>;
}

function GlobalBaseBox() {
  const base = useSettingsStore((s) => s.globalApi.baseUrl);
  return <span className="stg-readonly-text">{base || t.globalUnset}</span>;
}

function GlobalKeyBox() {
  const masked = useSettingsStore((s) => maskGlobalKey(s.globalApi.apiKey));
  return <span className="stg-readonly-text is-mono">{masked}</span>;
}

function ReadOnlyGlobal({ children }: { children: React.ReactNode }) {
  return (
    <div className="stg-readonly">
      {children}
      <span className="stg-badge">{t.globalBadge}</span>
    </div>
  );
}

/**
 * The address a configuration's key was entered for, when that is not the
 * address it would now go to; null while the two agree (or there is no key).
 */
function useStaleKeyAddress(config: ModelConfig): string | null {
  return useSettingsStore((s) => {
    const key = config.useGlobal ? s.globalApi.apiKey : config.apiKey;
    if (!key || keyBelongsTo(s, config)) return null;
    return (config.useGlobal ? s.keyAddresses.global : s.keyAddresses.models[config.id]) ?? '';
  });
}

export interface ModelConfigCardProps {
  config: ModelConfig;
  /** `keyTypedWith`: the key was typed in this card's sitting and goes with a new address. */
  onChange(patch: Partial<ModelConfig>, keyTypedWith?: boolean): void;
  onRemove(): void;
}

/** One configured model: name, on/off, endpoint mode, address, key, model id and a connection test. */
export const ModelConfigCard = memo(function ModelConfigCard({ config, onChange, onRemove }: ModelConfigCardProps) {
  noteSettingsRender(`model:${config.id}`);
  const test = useConnectionTest();
  const loading = test.status === 'loading';
  const success = test.status === 'success';
  const { reset } = test;
  const staleAddress = useStaleKeyAddress(config);
  const stale = staleAddress !== null;
  // A key typed in this card, in this sitting, goes with the address typed beside it, in either order.
  const keyTypedHere = useRef(false);
  const edit = (patch: Partial<ModelConfig>) => {
    onChange(patch, keyTypedHere.current);
    reset();
  };
  const runTest = () => {
    const s = useSettingsStore.getState();
    const base = config.useGlobal ? s.globalApi.baseUrl : config.baseUrl;
    const key = config.useGlobal ? s.globalApi.apiKey : config.apiKey;
    // a key entered for another address is never sent, not even to test it
    const refused = key !== '' && !keyBelongsTo(s, config);
    test.run(base, refused ? '' : key, config.modelId, refused ? gatewayText.keyNotForAddress(config.name) : undefined);
  };

  return (
    <div className={`stg-card stg-model-card${stale ? ' is-key-stale' : ''}`} data-config-id={config.id}>
      <div className="stg-card-head">
        <div className="stg-card-name">
          <SettingsInput value={config.name} label={t.namePlaceholder} placeholder={t.namePlaceholder} onChange={(name) => onChange({ name })} />
        </div>
        <div
          className={`stg-pill${config.enabled ? ' is-on' : ''}`}
          title={config.enabled ? t.enabledTip : t.disabledTip}
          aria-pressed={config.enabled}
          onMouseDown={(e) => e.preventDefault()}
          {...pressable(() => onChange({ enabled: !config.enabled }), ENTER_ONLY)}
        >
          <span className="stg-pill-dot" />
          {config.enabled ? t.enabled : t.disabled}
        </div>
        <div className="stg-icon-btn is-danger hover-soft-bg" title={t.remove} aria-label={t.remove} {...pressable(onRemove)}>
          <Trash2 size={14} />
        </div>
      </div>

      <SettingsInlineField
        label={t.modeLabel}
        control={
          <div className="stg-modes">
            <div
              className={`stg-mode-btn hover-soft-bg${config.useGlobal ? ' is-active' : ''}`}
              aria-pressed={config.useGlobal}
              {...pressable(() => onChange({ useGlobal: true }), ENTER_ONLY)}
            >
              <Globe size={13} />
              {t.useGlobal}
            </div>
            <div
              className={`stg-mode-btn hover-soft-bg${config.useGlobal ? '' : ' is-active'}`}
              aria-pressed={!config.useGlobal}
              {...pressable(() => onChange({ useGlobal: false }), ENTER_ONLY)}
            >
              <KeyRound size={13} />
              {t.ownKey}
            </div>
          </div>
        }
        hint={config.useGlobal ? <GlobalBaseHint /> : t.ownHint}
      />

      <SettingsInlineField
        label={t.baseLabel}
        control={
          config.useGlobal ? (
            <ReadOnlyGlobal>
              <GlobalBaseBox />
            </ReadOnlyGlobal>
          ) : (
            <SettingsInput value={config.baseUrl} label={t.baseLabel} placeholder={t.basePlaceholder} onChange={(baseUrl) => edit({ baseUrl })} />
          )
        }
      />

      <SettingsInlineField
        label={t.keyLabel}
        control={
          config.useGlobal ? (
            <ReadOnlyGlobal>
              <GlobalKeyBox />
            </ReadOnlyGlobal>
          ) : (
            <SettingsInput
              type="password"
              value={config.apiKey}
              label={t.keyLabel}
              placeholder={t.keyPlaceholder}
              onChange={(apiKey) => {
                keyTypedHere.current = true;
                edit({ apiKey });
              }}
            />
          )
        }
        hint={
          stale ? (
            config.useGlobal ? (
              <StaleKeyNotice text={staleKeyTexts.usesGlobal} />
            ) : (
              <StaleKeyNotice text={staleKeyTexts.own(staleAddress)} onRemove={() => edit({ apiKey: '' })} />
            )
          ) : undefined
        }
      />

      <SettingsInlineField
        label={t.modelLabel}
        control={<SettingsInput value={config.modelId} label={t.modelLabel} placeholder={t.modelPlaceholder} onChange={(modelId) => edit({ modelId })} />}
        hint={t.modelHint}
      />

      <div className="stg-card-foot">
        <span className={`stg-foot-msg${success ? ' is-success' : test.status === 'error' ? ' is-error' : ''}`} role="status">
          {test.msg || t.footHint}
        </span>
        <SettingsButton size="sm" icon={success ? CircleCheck : Link} loading={loading} disabled={loading} onClick={runTest}>
          {loading ? testTexts.testing : success ? testTexts.succeeded : testTexts.test}
        </SettingsButton>
      </div>
    </div>
  );
});

/** A configuration of a category as the store holds it, with its edits bound to it. */
export function ModelConfigRow({ category, id }: { category: ModelCategory; id: string }) {
  const config = useSettingsStore((s) => s.modelConfigs[category]?.find((c) => c.id === id));
  const onChange = useCallback(
    (patch: Partial<ModelConfig>, keyTypedWith?: boolean) =>
      useSettingsStore.getState().updateModelConfig(category, id, patch, keyTypedWith),
    [category, id],
  );
  const onRemove = useCallback(() => useSettingsStore.getState().removeModelConfig(category, id), [category, id]);
  return config ? <ModelConfigCard config={config} onChange={onChange} onRemove={onRemove} /> : null;
}
