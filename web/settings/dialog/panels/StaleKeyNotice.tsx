import { TriangleAlert } from 'lucide-react';
import { staleKeyTexts as t } from '../catalogue';
import { pressable } from '../kit/pressable';

/**
 * Under a key that was entered for another address: says so and offers to
 * remove it. The key itself stays until the user types a new one or removes it.
 */
export function StaleKeyNotice({ text, onRemove }: { text: string; onRemove?: () => void }) {
  return (
    <span className="stg-stale-key" role="alert">
      <TriangleAlert size={12} />
      <span>{text}</span>
      {onRemove ? (
        <span className="stg-stale-remove hover-soft-bg" {...pressable(onRemove)}>
          {t.remove}
        </span>
      ) : null}
    </span>
  );
}
