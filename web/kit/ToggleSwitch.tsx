/**
 * The small on/off switch of dialogs and dropdowns: a track with a knob, in
 * the class family of the piece that shows it ("<family>-switch", "is-on",
 * "<family>-switch-knob").
 */
export function ToggleSwitch({ family, on, label, onToggle }: { family: string; on: boolean; label: string; onToggle(): void }) {
  return (
    <button type="button" role="switch" aria-checked={on} aria-label={label} className={`${family}-switch${on ? ' is-on' : ''}`} onClick={onToggle}>
      <span className={`${family}-switch-knob`} />
    </button>
  );
}
