import { ExternalLink } from 'lucide-react';
import { useSettingsStore } from '../../settingsStore';
import { wechatTexts as t } from '../catalogue';
import { pressable } from '../kit/pressable';
import { SettingsPanelHead } from '../kit/SettingsPanelHead';
import { SettingsRow } from '../kit/SettingsRow';
import { TextRow } from './groupRows';

export function WechatPanel() {
  const connected = useSettingsStore((s) => s.wechat.connected);
  const setWechat = useSettingsStore((s) => s.setWechat);
  return (
    <>
      <SettingsPanelHead title={t.title} desc={t.desc} />
      <SettingsRow label={t.status.label}>
        <span className={`stg-wx-status${connected ? ' is-on' : ''}`}>
          <span className="stg-wx-dot" />
          {connected ? t.status.connected : t.status.disconnected}
        </span>
      </SettingsRow>
      <TextRow group="wechat" field="appId" width={280} {...t.appId} />
      <TextRow group="wechat" field="appSecret" width={280} type="password" {...t.appSecret} />
      <div className="stg-wx-connect" {...pressable(() => setWechat({ connected: !connected }), ['Enter'])}>
        <ExternalLink size={14} /> {connected ? t.disconnect : t.connect}
      </div>
    </>
  );
}
