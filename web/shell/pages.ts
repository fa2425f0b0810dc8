import { createElement, lazy, type ComponentType, type ReactElement } from 'react';

/**
 * A page behind a route, its own chunk loaded on first use. `preload()` starts
 * the load ahead of the first render; once the chunk is in, the page renders
 * straight away instead of suspending for a frame behind the route spinner.
 */
export type RoutePage = (() => ReactElement) & {
  preload(): Promise<unknown>;
};

export function routePage(load: () => Promise<ComponentType>): RoutePage {
  let loaded: ComponentType | null = null;
  let pending: Promise<ComponentType> | null = null;
  const start = () => {
    pending ??= load().then(
      (page) => (loaded = page),
      (error: unknown) => {
        // a later render tries again
        pending = null;
        throw error;
      },
    );
    return pending;
  };
  const Suspending = lazy(() => start().then((page) => ({ default: page })));
  const Page = () => createElement(loaded ?? Suspending);
  return Object.assign(Page, { preload: start });
}

export const DiscoverPage = routePage(() => import('../showcase/DiscoverPage').then((m) => m.DiscoverPage));
export const ProjectsPage = routePage(() => import('../projects/ProjectsPage').then((m) => m.ProjectsPage));
export const LibraryPage = routePage(() => import('../library/LibraryPage').then((m) => m.LibraryPage));
export const SkillsPage = routePage(() => import('../showcase/SkillsPage').then((m) => m.SkillsPage));
export const CanvasPage = routePage(() => import('../canvas/editor/CanvasPage').then((m) => m.CanvasPage));

/** The page the interface opens on for `pathname` (the root leads to the start page). */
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
