import { useReactFlow } from '@xyflow/react';
import { ChevronRight } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useCanvasStore } from '../engine';
import { useFocusCanvas, useRunCommand } from './commandContext';
import { addsNode, slashMenuItems, slashMenuTitle, type AddNodeItem } from './menuCatalogue';
import { menuGlyphs } from './menuGlyphs';
import { AddNodeRow } from './AddNodeRow';
import { keepInside } from './menuLogic';
import { timing } from './windowTiming';
import './menus.css';

/** Where the list opens when nothing set a point. */
export const defaultSlashPos = { x: 300, y: 300 } as const;
const slashPos = () => timing().__slashPos ?? defaultSlashPos;

/** The keys the list uses while it has the focus; none of them reaches the canvas. */
const listKeys = new Set(['ArrowDown', 'ArrowUp', 'Enter', 'Escape']);

/** The "添加节点" list: adds a node of the chosen kind at the point where it opened. */
export function SlashMenu() {
  const open = useCanvasStore((s) => s.slashOpen);
  // Closing the list when it goes away: a flag left set would keep the canvas's keys with a list nobody sees.
  useEffect(
    () => () => {
      const s = useCanvasStore.getState();
      if (s.slashOpen) s.toggleSlash(false);
    },
    [],
  );
  return open ? <OpenSlashMenu /> : null;
}

function OpenSlashMenu() {
  const flow = useReactFlow();
  const run = useRunCommand('menu');
  const focusCanvas = useFocusCanvas();
  const [active, setActive] = useState(0);
  const [at] = useState(slashPos);
  const [corner, setCorner] = useState<{ x: number; y: number }>(at);
  const list = useRef<HTMLDivElement>(null);

  // The list takes the keyboard a moment after it opens, so the press that opened it is over.
  useEffect(() => {
    const t = setTimeout(() => list.current?.focus({ preventScroll: true }), 50);
    return () => clearTimeout(t);
  }, []);

  // The whole list stays inside the window.
  useLayoutEffect(() => {
    const el = list.current;
    if (!el) return;
    const place = () => setCorner(keepInside(at, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight }));
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [at]);

  const choose = (row: AddNodeItem) => {
    if (!addsNode(row)) return;
    const point = flow.screenToFlowPosition(slashPos());
    run('add-node', { kind: row.kind, point });
    useCanvasStore.getState().toggleSlash(false);
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (!listKeys.has(e.key)) return;
    e.preventDefault();
    e.stopPropagation();
    const last = slashMenuItems.length - 1;
    if (e.key === 'Escape') {
      // The list held the focus: it goes back to the canvas.
      useCanvasStore.getState().toggleSlash(false);
      focusCanvas();
    }
    else if (e.key === 'ArrowDown') setActive((i) => Math.min(last, i + 1));
    else if (e.key === 'ArrowUp') setActive((i) => Math.max(0, i - 1));
    else choose(slashMenuItems[active]);
  };

  return (
    <div className="sm-float" style={{ transform: `translate(${corner.x}px, ${corner.y}px)` }}>
      <div className="cp-overlay sm-overlay" style={{ transform: `translate(${-corner.x}px, ${-corner.y}px)` }} />
      <div ref={list} className="slash-menu sm-anchor" tabIndex={0} role="menu" aria-label={slashMenuTitle} onKeyDown={onKeyDown}>
        <div className="sm-title">{slashMenuTitle}</div>
        {slashMenuItems.map((row, i) => (
          <AddNodeRow
            key={row.kind}
            row={row}
            Glyph={menuGlyphs[row.icon]}
            selected={i === active}
            onHover={() => setActive(i)}
            onChoose={() => choose(row)}
            trailing={row.hasSubmenu ? <ChevronRight size={14} className="sm-submenu-arrow" /> : null}
          />
        ))}
      </div>
    </div>
  );
}
