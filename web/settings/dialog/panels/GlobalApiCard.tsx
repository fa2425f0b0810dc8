import { CircleAlert, CircleCheck, Globe, Link } from 'lucide-react';
import { useRef } from 'react';
import { gatewayText } from '../../../gateway/catalogue';
import { globalKeyBelongs } from '../../../gateway/resolve';
import { useSettingsStore } from '../../settingsStore';
import type { SettingsState } from '../../types';
import { globalCardTexts as t, staleKeyTexts, testTexts } from '../catalogue';
import { noteSettingsRender } from '../renderProbe';
import { SettingsButton } from '../kit/SettingsButton';
import { SettingsInlineField } from '../kit/SettingsInlineField';
import { SettingsInput } from '../kit/SettingsInput';
import { useConnectionTest } from '../useConnectionTest';
import { StaleKeyNotice } from './StaleKeyNotice';

/** The address the global key was entered for, when that is not the global address now; else null. */
const staleGlobalAddress = (s: SettingsState) => {
  if (!s.globalApi.apiKey || globalKeyBelongs(s)) return null;
  return s.keyAddresses.global ?? '';
};

/** The global endpoint: base address and key that configurations may share, with its own test. */
export function GlobalApiCard() {
  noteSettingsRender('global');
  const baseUrl = useSettingsStore((s) => s.globalApi.baseUrl);
  const apiKey = useSettingsStore((s) => s.globalApi.apiKey);
  const setGlobalApi = useSettingsStore((s) => s.setGlobalApi);
  const staleAddress = useSettingsStore(staleGlobalAddress);
  const test = useConnectionTest();
  // A key typed in this card, in this sitting, goes with the address typed beside it, in either order.
  const keyTypedHere = useRef(false);
  const loading = test.status === 'loading';
  const success = test.status === 'success';

  const runTest = () => {
    const s = useSettingsStore.getState();
    const model = s.modelConfigs.chat?.[0]?.modelId || testTexts.fallbackModel;
    // a key entered for another address is never sent, not even to test it
    const refused = staleGlobalAddress(s) !== null;
    test.run(s.globalApi.baseUrl, refused ? '' : s.globalApi.apiKey, model, refused ? gatewayText.globalKeyNotForAddress : undefined);
  };

  return (
    <div className={`stg-api-card${staleAddress !== null ? ' is-key-stale' : ''}`}>
      <div className="stg-api-head">
        <div className="stg-api-globe">
          <Globe size={18} />
        </div>
        <div className="stg-api-titles">
          <div className="stg-api-title">{t.title}</div>
          <div className="stg-api-desc">{t.desc}</div>
        </div>
        <SettingsButton
          size="sm"
          variant={success ? 'default' : 'primary'}
          icon={success ? CircleCheck : test.status === 'error' ? CircleAlert : Link}
          loading={loading}
          disabled={loading}
          onClick={runTest}
          className="stg-api-test"
        >
          {loading ? testTexts.testing : success ? testTexts.connected : testTexts.test}
        </SettingsButton>
      </div>
      <SettingsInlineField
        label={t.baseLabel}
        control={
          <SettingsInput
            value={baseUrl}
            label={t.baseLabel}
            placeholder={t.basePlaceholder}
            onChange={(v) => {
              setGlobalApi({ baseUrl: v }, keyTypedHere.current);
              test.reset();
            }}
          />
        }
        hint={t.baseHint}
      />
      <SettingsInlineField
        label={t.keyLabel}
        control={
          <SettingsInput
            type="password"
            value={apiKey}
            label={t.keyLabel}
            placeholder={t.keyPlaceholder}
            onChange={(v) => {
              keyTypedHere.current = true;
              setGlobalApi({ apiKey: v });
              test.reset();
            }}
          />
        }
        hint={
          staleAddress !== null ? (
            <StaleKeyNotice
              text={staleKeyTexts.global(staleAddress)}
              onRemove={() => {
                setGlobalApi({ apiKey: '' });
                test.reset();
              }}
            />
          ) : (
            t.keyHint
          )
        }
      />
      {test.msg ? (
        <div className={`stg-msg${success ? ' is-success' : test.status === 'error' ? ' is-error' : ''}`} role="status">
          {success ? <CircleCheck size={14} /> : test.status === 'error' ? <CircleAlert size={14} /> : null}
          <span>{test.msg}</span>
        </div>
      ) : null}
    </div>
  );
}
