import { createElement, lazy, useEffect, useState, type ComponentType } from 'react';
import { RouteFallback } from './RouteFallback';

/** A page behind a route: its own chunk, loaded on first use or ahead of it by `preload()`. */
export type RoutePage = ComponentType & {
  /** Starts loading the page's code (once); a failed load is tried again by the next call. */
  preload(): Promise<ComponentType>;
};

export function routePage(load: () => Promise<ComponentType>): RoutePage {
  let loaded: ComponentType | null = null;
  let pending: Promise<ComponentType> | null = null;
  /** Whether the code was asked for ahead of the route, not by its render. */
  let ahead = false;
  const start = () =>
    (pending ??= load().then(
      (page) => (loaded = page),
      (error: unknown) => {
        pending = null;
        throw error;
      },
    ));
  const preload = () => {
    ahead = true;
    return start();
  };
  const Suspending = lazy(() => start().then((page) => ({ default: page })));

  function Page() {
    // How this mount draws the page is fixed for its life: changing it would mount the page afresh.
    const [mode] = useState(() => (loaded ? 'ready' : ahead && pending ? 'awaiting' : 'suspend'));
    const [arrived, setArrived] = useState<{ page: ComponentType } | { error: unknown } | null>(null);
    useEffect(() => {
      if (mode !== 'awaiting') return;
      let live = true;
      start().then(
        (page) => live && setArrived({ page }),
        (error: unknown) => live && setArrived({ error }),
      );
      return () => {
        live = false;
      };
    }, [mode]);
    if (mode === 'ready') return createElement(loaded!);
    if (mode === 'suspend') return createElement(Suspending);
    // Code asked for ahead of the first render: the spinner stands in until it is here, and the
    // page follows at once (a suspended route would be held back a while after its spinner showed).
    if (arrived && 'error' in arrived) throw arrived.error;
    return arrived ? createElement(arrived.page) : createElement(RouteFallback);
  }
  return Object.assign(Page, { preload });
}

export const DiscoverPage = routePage(() => import('../showcase/DiscoverPage').then((m) => m.DiscoverPage));
export const ProjectsPage = routePage(() => import('../projects/ProjectsPage').then((m) => m.ProjectsPage));
export const LibraryPage = routePage(async () => {
  const [{ LibraryPage: page }, { loadCardIcons }] = await Promise.all([import('../library/LibraryPage'), import('../library/cardIcons')]);
  // the cards' icons are pictures made from the page's stylesheet: here before the first card is drawn
  await loadCardIcons();
  return page;
});
export const SkillsPage = routePage(() => import('../showcase/SkillsPage').then((m) => m.SkillsPage));
export const CanvasPage = routePage(() => import('../canvas/editor/CanvasPage').then((m) => m.CanvasPage));

/** The page the interface opens on at `pathname` (the site root leads to the start page), or null. */
export function firstPageFor(pathname: string): RoutePage | null {
  const first = pathname.split('/').filter(Boolean)[0] ?? 'discover';
  const byRoute: Record<string, RoutePage> = {
    discover: DiscoverPage,
    projects: ProjectsPage,
    library: LibraryPage,
    skills: SkillsPage,
    canvas: CanvasPage,
  };
  return Object.hasOwn(byRoute, first) ? byRoute[first] : null;
}
