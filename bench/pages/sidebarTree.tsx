/**
 * The benchmark page of the sidebar's project tree and the search palette:
 * the real components with the real stores, beside a bare React list of the
 * same labels. The bench drives it through `window.__bench`.
 */
import '../../web/shell/styles/kit.css';
import '../../web/shell/styles/index.css';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { initProjectStore, useProjectStore, type ProjectTree } from '../../web/projects/projectStore';
import { initNoticeStore } from '../../web/core/noticeStore';
import { listProjectEntries } from '../../web/core/projectSeam';
import { SearchPalette } from '../../web/shell/SearchPalette';
import { searchResults } from '../../web/shell/searchResults';
import { SidebarProjectTree } from '../../web/shell/SidebarProjectTree';
import { appTheme } from '../../web/shell/theme';
import { useTreeViewStore, type GroupMode } from '../../web/shell/treeViewStore';

initNoticeStore();
initProjectStore();

const host = document.getElementById('root')!;
let root = createRoot(host);

/** Style, script and layout of what was just committed, read at once. */
const settle = () => document.body.getBoundingClientRect().height;

function timed(run: () => void): number {
  const start = performance.now();
  flushSync(run);
  settle();
  return performance.now() - start;
}

function Sidebar() {
  return (
    <MantineProvider theme={appTheme} forceColorScheme="dark" env="test">
      <MemoryRouter initialEntries={['/discover']}>
        <aside className="al-sidebar is-pinned" style={{ width: 220, height: '100vh' }}>
          <SidebarProjectTree />
        </aside>
      </MemoryRouter>
    </MantineProvider>
  );
}

let setBareLabels: (labels: string[]) => void = () => {};
function BareList({ initial }: { initial: string[] }) {
  const [labels, setLabels] = useState(initial);
  setBareLabels = setLabels;
  return (
    <div className="bare-list" style={{ width: 220, height: '100vh', overflow: 'auto' }}>
      {labels.map((label, i) => (
        <div key={i}>{label}</div>
      ))}
    </div>
  );
}

let setQuery: (q: string) => void = () => {};
function Palette() {
  const [query, set] = useState('');
  setQuery = set;
  return <SearchPalette query={query} onQueryChange={set} onClose={() => {}} onOpen={() => {}} />;
}

const labels = () => listProjectEntries().map((e) => e.label);

const bench = {
  seed(tree: ProjectTree) {
    useProjectStore.setState(tree);
  },
  unmount() {
    root.unmount();
    root = createRoot(host);
  },
  /** First render of the tree: every project expanded ("folder") or the flat list of every page. */
  mountTree(mode: GroupMode) {
    const s = useProjectStore.getState();
    useTreeViewStore.setState({ groupMode: mode, expanded: new Set(s.folders.map((f) => f.id)) });
    return timed(() => root.render(<Sidebar />));
  },
  mountBare() {
    const initial = labels();
    return timed(() => root.render(<BareList initial={initial} />));
  },
  /**
   * One rename in the middle of the tree: the whole time, and apart from it
   * the store's write of the tree (its JSON text into local storage), which
   * happens in the same task.
   */
  renameTree(round: number) {
    const s = useProjectStore.getState();
    const folder = s.folders[Math.floor(s.folders.length / 2)];
    const item = folder.children[Math.floor(folder.children.length / 2)];
    let write = 0;
    const { stringify } = JSON;
    const { setItem } = Storage.prototype;
    const clock =
      <A extends unknown[], R>(f: (this: unknown, ...a: A) => R) =>
      function (this: unknown, ...a: A): R {
        const t = performance.now();
        try {
          return f.apply(this, a);
        } finally {
          write += performance.now() - t;
        }
      };
    JSON.stringify = clock(stringify as (...a: unknown[]) => string) as typeof JSON.stringify;
    Storage.prototype.setItem = clock(setItem as (...a: unknown[]) => void) as typeof setItem;
    try {
      const total = timed(() => s.renameItem(item.id, `改名 ${round}`));
      return { total, write, render: total - write };
    } finally {
      JSON.stringify = stringify;
      Storage.prototype.setItem = setItem;
    }
  },
  renameBare(round: number) {
    const next = labels();
    next[Math.floor(next.length / 2)] = `改名 ${round}`;
    return timed(() => setBareLabels(next));
  },
  /** Rows the tree has drawn, and the height of everything it would draw. */
  drawn() {
    const tree = document.querySelector('.al-tree')!;
    return { rows: document.querySelectorAll('.al-item-row').length, scrollHeight: tree.scrollHeight };
  },
  /** Frame intervals while the list is scrolled by `step` px a frame from top to bottom. */
  async scrollFrames(selector: string, step: number) {
    const box = document.querySelector(selector)!;
    box.scrollTop = 0;
    const frames: number[] = [];
    let last = await new Promise<number>((r) => requestAnimationFrame(r));
    while (box.scrollTop + box.clientHeight < box.scrollHeight - 1) {
      box.scrollTop += step;
      const now = await new Promise<number>((r) => requestAnimationFrame(r));
      frames.push(now - last);
      last = now;
    }
    const lastRow = [...box.querySelectorAll('.al-item-name, .bare-list > div')].pop()?.textContent ?? '';
    return { frames, lastRow };
  },
  mountPalette() {
    flushSync(() =>
      root.render(
        <MantineProvider theme={appTheme} forceColorScheme="dark" env="test">
          <Palette />
        </MantineProvider>,
      ),
    );
  },
  /** One keystroke: the query changes, the palette filters and redraws its rows. */
  type(q: string) {
    return timed(() => setQuery(q));
  },
  /** The palette's filter alone, and the floor: a plain filter of the same labels. */
  filterOnly(q: string) {
    const entries = listProjectEntries();
    const a = performance.now();
    searchResults(q, entries);
    const b = performance.now();
    const lower = q.trim().toLowerCase();
    entries.filter((e) => e.label.toLowerCase().includes(lower));
    const c = performance.now();
    return { palette: b - a, floor: c - b };
  },
};

(window as unknown as { __bench: typeof bench }).__bench = bench;
