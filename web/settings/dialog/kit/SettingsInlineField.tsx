import type { ReactNode } from 'react';

export interface SettingsInlineFieldProps {
  label: string;
  labelWidth?: number;
  control: ReactNode;
  hint?: ReactNode;
}

/** A fixed-width label column, then the control with its hint under it. */
export function SettingsInlineField({ label, labelWidth = 90, control, hint }: SettingsInlineFieldProps) {
  return (
    <div className="stg-inline-field">
      <div className="stg-inline-label" style={{ width: labelWidth }}>
        {label}
      </div>
      <div className="stg-inline-body">
        {control}
        {hint ? <div className="stg-inline-hint">{hint}</div> : null}
      </div>
    </div>
  );
}
