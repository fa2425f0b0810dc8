import { Check, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ENTER_ONLY, pressable } from './pressable';

export interface SettingsSelectOption<V extends string> {
  label: string;
  value: V;
}

export interface SettingsSelectProps<V extends string> {
  value: V;
  options: readonly SettingsSelectOption<V>[];
  onChange(value: V): void;
  label?: string;
}

/** How long the menu stays after the select lost the focus (a press on an option lands first). */
const CLOSE_AFTER_BLUR_MS = 120;

/**
 * A trigger with the current option's label and a menu of options under it.
 * An option is chosen on mouse-down, Enter or Space; Escape closes an open
 * menu and goes no further, so the dialog around it stays open.
 */
export function SettingsSelect<V extends string>({ value, options, onChange, label }: SettingsSelectProps<V>) {
  const [open, setOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(closeTimer.current), []);
  const current = options.find((o) => o.value === value);
  const choose = (v: V) => {
    onChange(v);
    setOpen(false);
  };
  return (
    <div
      className={`stg-select${open ? ' is-open' : ''}`}
      onFocus={() => clearTimeout(closeTimer.current)}
      onBlur={(e) => {
        if (e.currentTarget.contains(e.relatedTarget as Node | null)) return;
        clearTimeout(closeTimer.current);
        closeTimer.current = setTimeout(() => setOpen(false), CLOSE_AFTER_BLUR_MS);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && open) {
          e.stopPropagation();
          setOpen(false);
        }
      }}
    >
      <div
        className="stg-select-trigger hover-soft-bg"
        aria-haspopup="true"
        aria-expanded={open}
        aria-label={label}
        {...pressable(() => setOpen((o) => !o), ENTER_ONLY)}
      >
        <span className="stg-select-value">{current?.label ?? ''}</span>
        <ChevronRight size={13} className="stg-select-caret" />
      </div>
      {open ? (
        <div className="stg-select-menu">
          {options.map((o) => {
            const selected = o.value === value;
            return (
              <div
                key={o.value}
                className={`stg-select-item hover-soft-bg${selected ? ' is-selected' : ''}`}
                role="button"
                aria-pressed={selected}
                tabIndex={0}
                onMouseDown={(e) => {
                  e.preventDefault();
                  choose(o.value);
                }}
                onKeyDown={(e) => {
                  if (e.key !== 'Enter' && e.key !== ' ') return;
                  e.preventDefault();
                  choose(o.value);
                }}
              >
                <span>{o.label}</span>
                {selected ? <Check size={13} className="stg-select-check" /> : null}
              </div>
            );
          })}
        </div>
      ) : null}
    </div>
  );
}
