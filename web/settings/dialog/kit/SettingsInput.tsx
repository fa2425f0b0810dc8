import { Eye, EyeOff } from 'lucide-react';
import { memo, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { kitTexts } from '../catalogue';

export interface SettingsInputProps {
  value: string;
  onChange(text: string): void;
  placeholder?: string;
  type?: 'text' | 'password';
  suffix?: ReactNode;
  autoComplete?: string;
  /** Accessible name of the box. */
  label?: string;
  width?: number;
}

const randomName = () => `f_${Math.random().toString(36).slice(2, 10)}`;

/**
 * A text box that browsers and password managers leave alone: read-only with
 * an invisible caret until the first press or focus, odd names, and the
 * ignore attributes of the common managers.
 *
 * The text lives only in the input's own value: the box is not a controlled
 * React input (React mirrors a controlled value into the `value` attribute),
 * so a key typed here never shows up in the document's markup. A password
 * box's eye button shows or hides its text; the box starts hidden each time
 * it is drawn anew (the settings dialog draws its panels anew on opening).
 */
export const SettingsInput = memo(function SettingsInput({
  value,
  onChange,
  placeholder,
  type = 'text',
  suffix,
  autoComplete,
  label,
  width,
}: SettingsInputProps) {
  const ref = useRef<HTMLInputElement>(null);
  const [unlocked, setUnlocked] = useState(false);
  const [shown, setShown] = useState(false);
  const [name] = useState(() => autoComplete ?? (type === 'password' ? 'new-password' : randomName()));
  const password = type === 'password';

  useLayoutEffect(() => {
    const input = ref.current;
    if (input && input.value !== value) input.value = value;
  }, [value]);

  const unlock = () => {
    if (!unlocked) setUnlocked(true);
  };
  const toggle = () => setShown((v) => !v);

  return (
    <div className="stg-input-wrap" style={width ? { width } : undefined}>
      <input
        ref={ref}
        className={`stg-input${password || suffix ? ' has-affix' : ''}${unlocked ? '' : ' is-locked'}`}
        type={password && !shown ? 'password' : 'text'}
        placeholder={placeholder}
        aria-label={label}
        readOnly={!unlocked}
        autoComplete={autoComplete ?? (password ? 'new-password' : 'nope')}
        name={name}
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        data-lpignore="true"
        data-form-type="other"
        data-bitwarden-watching="0"
        data-1p-ignore="true"
        onMouseDown={unlock}
        onFocus={unlock}
        onChange={(e) => onChange(e.currentTarget.value)}
      />
      {suffix ? <span className="stg-input-affix">{suffix}</span> : null}
      {password ? (
        <span
          className={`stg-eye${shown ? ' is-shown' : ''}`}
          role="button"
          tabIndex={0}
          title={shown ? kitTexts.hideKey : kitTexts.showKey}
          aria-label={shown ? kitTexts.hideKey : kitTexts.showKey}
          aria-pressed={shown}
          // A press does not take the focus from the box.
          onMouseDown={(e) => e.preventDefault()}
          onClick={toggle}
          onKeyDown={(e) => {
            if (e.key !== 'Enter' && e.key !== ' ') return;
            e.preventDefault();
            if (!e.repeat) toggle();
          }}
        >
          {shown ? <EyeOff size={14} /> : <Eye size={14} />}
        </span>
      ) : null}
    </div>
  );
});
