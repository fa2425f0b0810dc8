import { defaultRangeExtractor, useVirtualizer, type Range } from '@tanstack/react-virtual';
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { CardTip } from './CardTip';
import { MaterialCard, type MaterialCardActions } from './MaterialCard';
import type { Material } from './materials';
import { nameFit, readNameBox, type NameBox } from './nameFit';
import { picturePreloader, picturesAhead } from './picturesAhead';

/** Grid columns are at least this wide, this far apart; rows stand as far apart. */
const MIN_COLUMN = 180;
const GAP = 14;
const LIST_GAP = 8;
/** Card heights, fixed by the stylesheet (.lib-card), so rows need no measuring while scrolling. */
const GRID_ROW = 190;
const LIST_ROW = 74;

/** Rows kept in the page once drawn, the view's among them, so scrolling back finds them as they were. */
export const KEEP_ROWS = 24;
/** Rows drawn beyond the view on each side. */
const OVERSCAN = 3;

/**
 * The rows to draw: those in and near the view, and of the rows drawn before,
 * the most recently seen, up to `keep` in all. `kept` holds the rows last
 * answered, most recently seen first; answers them in list order.
 */
export function rowsToDraw(range: Range, kept: readonly number[], keep = KEEP_ROWS): { rows: number[]; kept: number[] } {
  const near = defaultRangeExtractor(range);
  const seen = new Set(near);
  const next = [...near];
  for (const row of kept) {
    if (next.length >= keep) break;
    if (row < range.count && !seen.has(row)) {
      seen.add(row);
      next.push(row);
    }
  }
  return { rows: [...next].sort((a, b) => a - b), kept: next };
}

export const gridColumns = (width: number) => Math.max(1, Math.floor((width + GAP) / (MIN_COLUMN + GAP)));

/** How the cards stand in the scrolling area: cards a row, a card's height, and the room above the first row. */
export interface RowLayout {
  columns: number;
  row: number;
  gap: number;
  inset: number;
}

/** The room above the first row (the scrolling area's inset, .lib-scroll). */
const INSET = 24;

const rowLayout = (list: boolean, columns: number): RowLayout =>
  list ? { columns: 1, row: LIST_ROW, gap: LIST_GAP, inset: INSET } : { columns, row: GRID_ROW, gap: GAP, inset: INSET };

/** The first material in view at a scroll offset: the first card of the first row any of which shows. */
export function firstInView(scrollTop: number, l: RowLayout): number {
  const stride = l.row + l.gap;
  const row = Math.max(0, Math.floor((scrollTop - l.inset - l.row) / stride) + 1);
  return row * l.columns;
}

/** The scroll offset that shows the row of material `index` at the top of the view. */
export const offsetShowing = (index: number, l: RowLayout): number => l.inset + Math.floor(index / l.columns) * (l.row + l.gap);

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
  const kept = useRef<number[]>([]);
  const rangeExtractor = useCallback((range: Range) => {
    const next = rowsToDraw(range, kept.current);
    kept.current = next.kept;
    return next.rows;
  }, []);
  const virtualizer = useVirtualizer({
    count: rows,
    getScrollElement: () => scroller.current,
    estimateSize: () => (list ? LIST_ROW : GRID_ROW) + gap,
    // A list row is its material, so a material added or removed above leaves the other rows as they
    // were drawn. Grid rows are known by their place: such a change shifts every card along by one,
    // and a row that stays keeps all its cards but the one that moved out of it.
    getItemKey: (row) => (columns === 1 ? (materials[row]?.id ?? row) : row),
    // the heights are fixed: a drawn row is not read back
    useCachedMeasurements: true,
    overscan: OVERSCAN,
    rangeExtractor,
    // scrolling moves the drawn rows without a render; a render comes only when rows enter or leave
    directDomUpdates: true,
    directDomUpdatesMode: 'position',
    // the first screen is drawn before the area has been measured
    initialRect: { width: 1200, height: 900 },
  });
  // Where the reader is, as the last scroll left it, and how the cards stood then: a change of mode
  // brings the first material in view before it to the top of the view after it (a pixel offset of
  // the grid is another place in the list), so grid → list → grid comes back to where it was.
  const layout = rowLayout(list, columns);
  const shownAt = useRef({ scrollTop: 0, layout });
  const onScroll = useCallback(() => {
    if (scroller.current) shownAt.current.scrollTop = scroller.current.scrollTop;
  }, []);
  const lastList = useRef(list);
  useLayoutEffect(() => {
    const was = shownAt.current;
    let { scrollTop } = was;
    if (lastList.current !== list && scroller.current) {
      scrollTop = offsetShowing(firstInView(was.scrollTop, was.layout), layout);
      scroller.current.scrollTop = scrollTop;
    }
    lastList.current = list;
    // Read back only from scroll events: a read here would lay the page out on every render.
    shownAt.current = { scrollTop, layout };
  });
  // a change of mode changes every row's height
  useLayoutEffect(() => {
    virtualizer.measure();
  }, [virtualizer, list]);

  // the room a card gives its name, read from a drawn name whenever the cards change width
  const [nameBox, setNameBox] = useState<NameBox | null>(null);
  useLayoutEffect(() => {
    const name = scroller.current?.querySelector<HTMLElement>('.lib-card-name');
    if (!name) return;
    const box = readNameBox(name);
    setNameBox((was) => (was && box && was.width === box.width && was.font === box.font ? was : box));
  }, [width, columns, list]);
  const nameFits = useMemo(() => (nameBox ? nameFit(nameBox) : null), [nameBox]);

  // the pictures of the rows just beyond the drawn ones, fetched in a task of their own after the rows are drawn
  const preload = useMemo(() => picturePreloader(), []);
  const items = virtualizer.getVirtualItems();
  const startIndex = virtualizer.range?.startIndex ?? -1;
  const endIndex = virtualizer.range?.endIndex ?? -1;
  useEffect(() => {
    if (startIndex < 0) return;
    const timer = setTimeout(() => preload(picturesAhead(materials, columns, { startIndex, endIndex, overscan: OVERSCAN, count: rows })));
    return () => clearTimeout(timer);
  }, [preload, materials, columns, rows, startIndex, endIndex]);
  useEffect(() => () => preload([]), [preload]);

  const scrollerRef = useCallback((el: HTMLDivElement | null) => {
    scroller.current = el;
    setRoot(el);
  }, []);

  return (
    <div ref={scrollerRef} className="lib-scroll" onScroll={onScroll}>
      <CardTip root={root} />
      <div ref={virtualizer.containerRef} className="lib-rows">
        {items.map((row) => (
          <GridRow
            key={row.key}
            index={row.index}
            measure={virtualizer.measureElement}
            materials={materials}
            columns={columns}
            list={list}
            gap={gap}
            nameFits={nameFits}
            actions={actions}
          />
        ))}
      </div>
    </div>
  );
}

interface RowProps {
  index: number;
  measure: (el: HTMLDivElement | null) => void;
  materials: readonly Material[];
  columns: number;
  list: boolean;
  gap: number;
  nameFits: ((name: string) => boolean) | null;
  actions: MaterialCardActions;
}

/**
 * One row of cards. The view's range moves with every row scrolled past and
 * has the grid drawn again; a row whose cards are unchanged is left as it is.
 */
const GridRow = memo(function GridRow({ index, measure, materials, columns, list, gap, nameFits, actions }: RowProps) {
  return (
    <div
      ref={measure}
      data-index={index}
      className={list ? 'lib-list' : 'lib-grid'}
      style={{
        paddingBottom: gap,
        gridTemplateColumns: list ? undefined : `repeat(${columns}, minmax(0, 1fr))`,
      }}
    >
      {materials.slice(index * columns, index * columns + columns).map((m) => (
        <MaterialCard key={m.id} material={m} list={list} clipName={!nameFits?.(m.name)} actions={actions} />
      ))}
    </div>
  );
});
