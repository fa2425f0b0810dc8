/** The title and description every panel begins with. */
export function SettingsPanelHead({ title, desc }: { title: string; desc: string }) {
  return (
    <div className="stg-panel-head">
      <div className="stg-panel-title">{title}</div>
      <div className="stg-panel-desc">{desc}</div>
    </div>
  );
}
