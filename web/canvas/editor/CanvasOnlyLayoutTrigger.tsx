import { LayoutGrid } from 'lucide-react';
import { forwardRef, type HTMLAttributes } from 'react';
import { pageTexts } from './layoutCatalogue';
import { LayoutModeMenu } from './LayoutModeMenu';

const TriggerButton = forwardRef<HTMLDivElement, HTMLAttributes<HTMLDivElement>>(function TriggerButton(props, ref) {
  return (
    <div
      {...props}
      ref={ref}
      className="cp-layout-trigger"
      role="button"
      tabIndex={0}
      onKeyDown={(e) => {
        props.onKeyDown?.(e);
        if (e.key === 'Enter' || e.key === ' ') {
          e.preventDefault();
          e.currentTarget.click();
        }
      }}
    >
      <LayoutGrid size={14} />
      <span>{pageTexts.layoutTrigger}</span>
    </div>
  );
});

/** The "布局" button over the canvas while the page shows the canvas alone. */
export function CanvasOnlyLayoutTrigger() {
  return <LayoutModeMenu trigger={<TriggerButton />} />;
}
