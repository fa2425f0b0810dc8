import { Menu } from '@mantine/core';
import { Fragment, useEffect, type KeyboardEvent, type MouseEvent } from 'react';
import { useCanvasStore, type ContextMenuState } from '../engine';
import { menuKeys } from './canvasInput';
import { useCommandContext, useFocusCanvas } from './commandContext';
import { commandLabel, runCommand, shortcutText, type CommandTarget } from './commands';
import { edgeMenuEntries, nodeMenuEntries, paneMenuEntries, shownEntries, type MenuEntry } from './menuCatalogue';
import { menuGlyphs } from './menuGlyphs';
import { timing } from './windowTiming';
import './menus.css';

/** Presses on the overlay this soon after the right click that opened the menu leave it open. */
export const overlayGraceMs = 300;

function entriesOf(menu: ContextMenuState): readonly MenuEntry[] {
  if (menu.type === 'pane') return paneMenuEntries;
  if (menu.type === 'edge') return edgeMenuEntries;
  return nodeMenuEntries;
}

/** What the menu's commands aim at. */
function targetOf(menu: ContextMenuState): CommandTarget {
  const s = useCanvasStore.getState();
  if (menu.type === 'pane') return { point: { x: menu.flowX, y: menu.flowY }, screen: { x: menu.x, y: menu.y } };
  if (menu.type === 'edge') return { edgeId: menu.edgeId };
  const node = s.nodes.find((n) => n.id === menu.nodeId);
  // Pasting from a node's menu puts the copies 80 px right of and below it.
  const point = node ? { x: node.position.x + 40, y: node.position.y + 40 } : { x: 40, y: 40 };
  return { nodeId: menu.nodeId, point };
}

const close = () => useCanvasStore.getState().setContextMenu(null);

/** The right-click menu of the empty canvas, of an edge and of a node. */
export function CanvasContextMenu() {
  const menu = useCanvasStore((s) => s.contextMenu);
  // Closing the menu when it goes away: a menu state nobody sees would keep the canvas's keys.
  useEffect(
    () => () => {
      if (useCanvasStore.getState().contextMenu) close();
    },
    [],
  );
  // A new menu state is a new menu, placed afresh.
  return menu ? <OpenContextMenu key={`${menu.type}:${menu.x}:${menu.y}`} menu={menu} /> : null;
}

function OpenContextMenu({ menu }: { menu: ContextMenuState }) {
  const contextFor = useCommandContext();
  // The entries depend on these; the menu is drawn again when they change.
  useCanvasStore((s) => s.nodes);
  useCanvasStore((s) => s.selectedNodeIds);
  useCanvasStore((s) => s.clipboard.length);
  useCanvasStore((s) => s.groups);
  const ctx = contextFor(targetOf(menu));
  const entries = shownEntries(entriesOf(menu), ctx);

  const choose = (entry: MenuEntry) => {
    runCommand(entry.command, contextFor(targetOf(menu)), 'menu');
    close();
  };
  const onOverlayClick = () => {
    if (Date.now() - (timing().__ctxMenuOpenedAt ?? 0) >= overlayGraceMs) close();
  };
  const onOverlayContextMenu = (e: MouseEvent) => {
    e.preventDefault();
    const t = timing();
    if (!t.__ctxMenuReopening && Date.now() - (t.__ctxMenuOpenedAt ?? 0) >= overlayGraceMs) close();
  };
  const focusCanvas = useFocusCanvas();
  const onKeyDown = (e: KeyboardEvent) => {
    if (!menuKeys.has(e.key)) return;
    e.stopPropagation();
    // Escape is the menu's own (not the kit's, which closes the menu before this sees the key): the
    // menu held the focus, and it goes back to the canvas, whose keys act again at once.
    if (e.key === 'Escape') {
      close();
      focusCanvas();
    }
  };

  return (
    <>
      <div className="cp-overlay ctx-overlay" onClick={onOverlayClick} onContextMenu={onOverlayContextMenu} />
      <Menu
        opened
        onClose={close}
        closeOnItemClick={false}
        closeOnClickOutside={false}
        closeOnEscape={false}
        position="bottom-start"
        offset={0}
        width={160}
        shadow="md"
        radius="md"
        zIndex={200}
        middlewares={{ flip: true, shift: { padding: 8 } }}
        transitionProps={{ duration: 0 }}
      >
        <Menu.Target>
          <div className="ctx-anchor" style={{ left: menu.x, top: menu.y }} />
        </Menu.Target>
        <Menu.Dropdown className="ctx-menu" data-menu-type={menu.type} onKeyDown={onKeyDown} onContextMenu={(e) => e.preventDefault()}>
          {entries.map(({ entry, disabled }) => {
            const Glyph = menuGlyphs[entry.icon];
            const keys = entry.shortcut ? shortcutText(entry.command) : null;
            return (
              <Fragment key={entry.command}>
                {entry.divider && <Menu.Divider />}
                <Menu.Item
                  data-command={entry.command}
                  disabled={disabled}
                  leftSection={<Glyph size={14} className="ctx-icon" />}
                  rightSection={keys ? <span className="ctx-shortcut">{keys}</span> : null}
                  onClick={() => choose(entry)}
                >
                  {commandLabel(entry.command, ctx)}
                </Menu.Item>
              </Fragment>
            );
          })}
        </Menu.Dropdown>
      </Menu>
    </>
  );
}
