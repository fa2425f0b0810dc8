import { lazy } from 'react';

/** The pages behind the routes, each its own chunk loaded on first use. */
export const DiscoverPage = lazy(() => import('../showcase/DiscoverPage').then((m) => ({ default: m.DiscoverPage })));
export const ProjectsPage = lazy(() => import('../projects/ProjectsPage').then((m) => ({ default: m.ProjectsPage })));
export const LibraryPage = lazy(() => import('../library/LibraryPage').then((m) => ({ default: m.LibraryPage })));
export const SkillsPage = lazy(() => import('../showcase/SkillsPage').then((m) => ({ default: m.SkillsPage })));
export const CanvasPage = lazy(() => import('../canvas/editor/CanvasPage').then((m) => ({ default: m.CanvasPage })));
