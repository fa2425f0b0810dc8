import { useState } from 'react';
import { applyNumberInput, type NumberInputRule } from '../../inputRules';

export interface SettingsNumberProps {
  value: number;
  rule: NumberInputRule;
  onChange(value: number): void;
  width: number;
  label?: string;
}

/**
 * A native number box. While it has the focus it shows what the user typed;
 * every edit stores the value the input rule makes of it, and leaving the box
 * shows the stored value. (Showing the stored value at once would turn the
 * "3" of a typed "30" into the rule's minimum before the "0" arrives.)
 */
export function SettingsNumber({ value, rule, onChange, width, label }: SettingsNumberProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <input
      className="stg-num"
      type="number"
      autoComplete="off"
      aria-label={label}
      style={{ width }}
      value={draft ?? String(value)}
      onFocus={(e) => setDraft(e.currentTarget.value)}
      onChange={(e) => {
        const text = e.currentTarget.value;
        setDraft(text);
        onChange(applyNumberInput(text, rule));
      }}
      onBlur={() => setDraft(null)}
    />
  );
}
