import { ArrowUpRight, Check, X } from 'lucide-react';
import { useLayoutEffect, useRef, type ComponentType } from 'react';
import { useModalFocus } from '../../kit/modalFocus';
import { useSettingsStore } from '../settingsStore';
import type { SettingsPanelKey } from '../types';
import { dialogTexts, settingsPanels } from './catalogue';
import { settingsIcons } from './icons';
import { AutofillDecoyForm } from './kit/AutofillDecoyForm';
import { ENTER_ONLY, pressable } from './kit/pressable';
import { AdvancedPanel } from './panels/AdvancedPanel';
import { ComfyuiPanel } from './panels/ComfyuiPanel';
import { GeneralPanel } from './panels/GeneralPanel';
import { KeysPanel } from './panels/KeysPanel';
import { LibrarySettingsPanel } from './panels/LibrarySettingsPanel';
import { MemoryPanel } from './panels/MemoryPanel';
import { NetworkPanel } from './panels/NetworkPanel';
import { StoragePanel } from './panels/StoragePanel';
import { UpdatePanel } from './panels/UpdatePanel';
import { WechatPanel } from './panels/WechatPanel';
import { noteSettingsRender } from './renderProbe';
import './settings.css';

const panelViews: Record<SettingsPanelKey, ComponentType> = {
  general: GeneralPanel,
  keys: KeysPanel,
  storage: StoragePanel,
  network: NetworkPanel,
  memory: MemoryPanel,
  wechat: WechatPanel,
  library: LibrarySettingsPanel,
  comfyui: ComfyuiPanel,
  advanced: AdvancedPanel,
  update: UpdatePanel,
};

const close = () => useSettingsStore.getState().setSettingsModalOpen(false);

/** Whether one of the dialog's select menus is open (Escape then closes the menu only). */
const selectMenuOpen = (root: HTMLElement | null) => root?.querySelector('.stg-select.is-open') != null;

/**
 * The settings window over the whole interface: the panel list on the left,
 * the active panel on the right. Every edit is stored at once; closing keeps
 * the active panel. It is mounted only while the dialog is open.
 */
export function SettingsDialog() {
  noteSettingsRender('dialog');
  const active = useSettingsStore((s) => s.activeSettingsPanel);
  const setActive = useSettingsStore((s) => s.setActiveSettingsPanel);
  const maskRef = useRef<HTMLDivElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);
  // Where the last press began and ended: only a press that begins and ends on the mask closes.
  const press = useRef({ began: false, ended: false });

  // The focus stays in the dialog while it is open and goes back to what opened it.
  useModalFocus(maskRef, () => dialogRef.current);

  // Listening from the commit that draws the dialog: an Escape pressed as soon as it shows closes it.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented || selectMenuOpen(maskRef.current)) return;
      e.preventDefault();
      close();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, []);

  const entry = settingsPanels.find((p) => p.key === active);
  const TitleIcon = settingsIcons[entry?.icon ?? 'gear'];
  const Panel = entry ? panelViews[entry.key] : null;

  return (
    <div
      ref={maskRef}
      className="stg-mask"
      tabIndex={-1}
      onPointerDown={(e) => {
        press.current = { began: e.target === e.currentTarget, ended: false };
      }}
      onPointerUp={(e) => {
        press.current.ended = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        const closes = press.current.began && press.current.ended && e.target === e.currentTarget;
        press.current = { began: false, ended: false };
        if (closes) close();
      }}
      // Keys pressed in the dialog stay in it: the canvas and the shell behind do not see them.
      onKeyDown={(e) => e.stopPropagation()}
    >
      <AutofillDecoyForm />
      <div ref={dialogRef} className="stg-dialog" role="dialog" aria-modal="true" aria-label={dialogTexts.dialogLabel} tabIndex={-1}>
        <div className="stg-side">
          <div className="stg-side-title">
            <TitleIcon size={16} className="stg-accent" />
            {dialogTexts.titleSuffix}
          </div>
          <div className="stg-side-list">
            {settingsPanels.map((p) => {
              const Icon = settingsIcons[p.icon];
              const isActive = p.key === active;
              return (
                <div
                  key={p.key}
                  className={`stg-side-item hover-soft-bg${isActive ? ' is-active' : ''}`}
                  aria-current={isActive ? 'page' : undefined}
                  {...pressable(() => setActive(p.key), ENTER_ONLY)}
                >
                  <Icon size={14} />
                  {p.label}
                </div>
              );
            })}
          </div>
        </div>
        <div className="stg-main">
          <div className="stg-topbar">
            <div className="stg-topbar-note">
              <ArrowUpRight size={14} className="stg-muted" />
              {dialogTexts.saved}
              <Check size={13} className="stg-green" />
            </div>
            <div className="stg-close hover-soft-bg" title={dialogTexts.close} aria-label={dialogTexts.close} {...pressable(close, ENTER_ONLY)}>
              <X size={16} />
            </div>
          </div>
          <div className="stg-body" key={active}>
            {Panel ? <Panel /> : null}
          </div>
        </div>
      </div>
    </div>
  );
}
