import type { ReactNode } from 'react';

export interface SettingsRowProps {
  label: string;
  desc?: ReactNode;
  children: ReactNode;
}

/** One line of a panel: label and description on the left, the control on the right. */
export function SettingsRow({ label, desc, children }: SettingsRowProps) {
  return (
    <div className="stg-row">
      <div className="stg-row-text">
        <div className="stg-row-label">{label}</div>
        {desc ? <div className="stg-row-desc">{desc}</div> : null}
      </div>
      <div className="stg-row-control">{children}</div>
    </div>
  );
}
