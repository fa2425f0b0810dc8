import { useReactFlow } from '@xyflow/react';
import { useEffect, useRef } from 'react';
import { useRunCommand } from './commandContext';
import { connectionDropItems, connectionDropTitle, type AddNodeItem } from './menuCatalogue';
import { menuGlyphs } from './menuGlyphs';
import { AddNodeRow } from './AddNodeRow';
import { dropMenuCorner, type ConnectionDropState } from './menuLogic';
import './menus.css';

export interface ConnectionDropMenuProps {
  state: ConnectionDropState | null;
  onClose(): void;
}

/** The "添加到画布" list at the point where a connection was dropped on empty canvas. */
export function ConnectionDropMenu({ state, onClose }: ConnectionDropMenuProps) {
  return state ? <OpenDropMenu state={state} onClose={onClose} /> : null;
}

function OpenDropMenu({ state, onClose }: { state: ConnectionDropState; onClose(): void }) {
  const flow = useReactFlow();
  const run = useRunCommand('menu');
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const openedAt = performance.now();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') close.current();
    };
    const onPress = (e: MouseEvent) => {
      // The press that ended the connection drag must not close the list it opened.
      if (e.timeStamp < openedAt) return;
      if (!box.current?.contains(e.target as Node)) close.current();
    };
    window.addEventListener('keydown', onKey);
    // Presses are seen before any element can keep them to itself.
    window.addEventListener('mousedown', onPress, true);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('mousedown', onPress, true);
    };
  }, []);

  const choose = (row: AddNodeItem) => {
    if (row.kind === 'comfyui') return;
    const p = flow.screenToFlowPosition({ x: state.x, y: state.y });
    run('add-connected-node', { kind: row.kind, point: { x: p.x - 24, y: p.y - 32 }, from: state.from });
    onClose();
  };

  const { left, top } = dropMenuCorner(state, { width: window.innerWidth, height: window.innerHeight });
  return (
    <div ref={box} className="slash-menu cdm-menu" role="menu" aria-label={connectionDropTitle} style={{ left, top }}>
      <div className="sm-title">{connectionDropTitle}</div>
      {connectionDropItems.map((row) => (
        <AddNodeRow key={row.kind} row={row} Glyph={menuGlyphs[row.icon]} onChoose={() => choose(row)} />
      ))}
    </div>
  );
}
