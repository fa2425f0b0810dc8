import { Menu, Tooltip } from '@mantine/core';
import { BookOpen, Brain, ChevronRight, KeyRound, MessageCircle, Palette, RefreshCw, Settings, Sparkles } from 'lucide-react';
import type { ComponentType } from 'react';
import { openSettings, useSettingsStore } from '../settings/settingsStore';
import { sidebarSettingsMenu, texts, versionTexts, wechatTexts, type SettingsMenuEntry, type SettingsMenuIcon } from './catalogue';

const icons: Record<SettingsMenuIcon, ComponentType<{ size?: number }>> = {
  palette: Palette,
  brain: Brain,
  chat: MessageCircle,
  key: KeyRound,
  book: BookOpen,
  sparkles: Sparkles,
  refresh: RefreshCw,
};

function RightSide({ entry, version }: { entry: SettingsMenuEntry & { type: 'item' }; version: string }) {
  const connected = useSettingsStore((s) => s.wechat.connected);
  if (entry.right === 'wechat') {
    return (
      <span className="ssm-right">
        <span className="ssm-badge">{wechatTexts.badge}</span>
        <span className="ssm-state">{connected ? wechatTexts.connected : wechatTexts.disconnected}</span>
      </span>
    );
  }
  if (entry.right === 'version') {
    return (
      <span className="ssm-right">
        <span className="ssm-version">{version ? `v${version}` : versionTexts.none}</span>
        <span className="ssm-tag">{versionTexts.view}</span>
      </span>
    );
  }
  return <ChevronRight size={14} />;
}

/** The menu behind the settings tile at the foot of the sidebar. */
export function SidebarSettingsMenu({ expanded, version }: { expanded: boolean; version: string }) {
  return (
    <Menu position="top-start" width={280} zIndex={10000} offset={6}>
      <Menu.Target>
        <button type="button" className={`al-foot-btn ${expanded ? '' : 'is-collapsed'}`} aria-label={texts.settings}>
          <Tooltip label={texts.settings} position="right">
            <span className="al-foot-tile hover-soft-bg">
              <Settings size={16} />
            </span>
          </Tooltip>
          {expanded ? <span className="al-foot-label">{texts.settings}</span> : null}
        </button>
      </Menu.Target>
      <Menu.Dropdown className="ssm-dropdown">
        {sidebarSettingsMenu.map((entry, i) => {
          if (entry.type === 'label') {
            return (
              <Menu.Label key={i} className="ssm-label">
                {entry.label}
              </Menu.Label>
            );
          }
          if (entry.type === 'divider') return <Menu.Divider key={i} />;
          const Icon = icons[entry.icon];
          return (
            <Menu.Item
              key={i}
              leftSection={<Icon size={15} />}
              rightSection={<RightSide entry={entry} version={version} />}
              onClick={() => {
                if (entry.panel) openSettings(entry.panel);
              }}
            >
              {entry.label}
            </Menu.Item>
          );
        })}
      </Menu.Dropdown>
    </Menu>
  );
}
