import { useVirtualizer } from '@tanstack/react-virtual';
import { useLayoutEffect, useRef, useState } from 'react';
import { CardTip } from './CardTip';
import { MaterialCard, type MaterialCardActions } from './MaterialCard';
import type { Material } from './materials';

/** Grid columns are at least this wide, this far apart; rows stand as far apart. */
const MIN_COLUMN = 180;
const GAP = 14;
const LIST_GAP = 8;
/** Card heights, fixed by the stylesheet (.lib-card), so rows need no measuring while scrolling. */
const GRID_ROW = 190;
const LIST_ROW = 74;

export const gridColumns = (width: number) => Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));

interface Props {
  materials: readonly Material[];
  list: boolean;
  actions: MaterialCardActions;
}

/**
 * The scrolling area of the cards. Only the rows in and near the view are
 * drawn (a library can hold thousands of materials); the rest is room kept
 * for them, so the scroll bar and the scrolling are those of the whole list.
 */
export function MaterialGrid({ materials, list, actions }: Props) {
  const scroller = useRef<HTMLDivElement | null>(null);
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const measure = () => {
      const style = getComputedStyle(el);
      setWidth(el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight));
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const columns = list ? 1 : gridColumns(width);
  const gap = list ? LIST_GAP : GAP;
  const rows = Math.ceil(materials.length / columns);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => (list ? LIST_ROW : GRID_ROW) + gap,
    overscan: 2,
    // the first screen is drawn before the area has been measured
    initialRect: { width: 1200, height: 900 },
  });
  // a change of mode changes every row's height
  useLayoutEffect(() => {
    virtualizer.measure();
  }, [virtualizer, list]);

  return (
    <div
      ref={(el) => {
        scroller.current = el;
        setRoot(el);
      }}
      className="lib-scroll"
    >
      <CardTip root={root} />
      <div className="lib-rows" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            className={list ? 'lib-list' : 'lib-grid'}
            style={{
              transform: `translateY(${row.start}px)`,
              paddingBottom: gap,
              gridTemplateColumns: list ? undefined : `repeat(${columns}, minmax(0, 1fr))`,
            }}
          >
            {materials.slice(row.index * columns, row.index * columns + columns).map((m) => (
              <MaterialCard key={m.id} material={m} list={list} actions={actions} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}
