import { memo } from 'react';
import { pressable } from './pressable';

export interface SettingsToggleProps {
  checked: boolean;
  onChange(next: boolean): void;
  /** Tooltip and accessible name. */
  label: string;
}

export const SettingsToggle = memo(function SettingsToggle({ checked, onChange, label }: SettingsToggleProps) {
  return (
    <div
      className={`stg-toggle${checked ? ' is-on' : ''}`}
      title={label}
      aria-label={label}
      aria-pressed={checked}
      {...pressable(() => onChange(!checked))}
    >
      <span className="stg-toggle-knob" />
    </div>
  );
});
