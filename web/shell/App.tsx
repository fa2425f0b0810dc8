import { Suspense, useEffect, useRef, type ComponentType } from 'react';
import { BrowserRouter, Navigate, Route, Routes } from 'react-router';
import { checkForUpdate } from '../bridge/desktop';
import { useSettingsStore } from '../settings/settingsStore';
import { AppShell } from './AppShell';
import { updateNoticeTexts } from './catalogue';
import { saveCanvasSync } from '../core/canvasSaver';
import { ErrorBoundary } from './ErrorBoundary';
import { useNoticeStore } from '../core/noticeStore';
import { CanvasPage, DiscoverPage, LibraryPage, ProjectsPage, SkillsPage } from './pages';
import { RouteFallback } from './RouteFallback';

// The start-up update check runs once per start of the interface, whatever
// React does with effects (StrictMode runs them twice in development).
let updateCheckStarted = false;

/** Test hook: allow the start-up check to run again. */
export function resetStartupUpdateCheck(): void {
  updateCheckStarted = false;
}

function useStartupUpdateCheck(): void {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    if (!updateCheckStarted) {
      updateCheckStarted = true;
      if (useSettingsStore.getState().update.autoCheck) {
        void checkForUpdate().then((result) => {
          if (result.kind !== 'available' || !mounted.current) return;
          useNoticeStore.getState().push({
            tone: 'success',
            title: updateNoticeTexts.title(result.version),
            detail: updateNoticeTexts.detail,
            ttl: 12_000,
          });
        });
      }
    }
    return () => {
      mounted.current = false;
    };
  }, []);
}

function Lazy({ page: Page }: { page: ComponentType }) {
  return (
    <Suspense fallback={<RouteFallback />}>
      <Page />
    </Suspense>
  );
}

export function App() {
  useStartupUpdateCheck();
  return (
    <ErrorBoundary scope="app" onError={saveCanvasSync}>
      <BrowserRouter>
        <Routes>
          {/* Paths are lower case: "/PROJECTS" is no page of the interface. */}
          <Route path="/" element={<AppShell />}>
            <Route index element={<Navigate to="/discover" replace />} />
            <Route path="discover" caseSensitive element={<Lazy page={DiscoverPage} />} />
            <Route path="projects" caseSensitive element={<Lazy page={ProjectsPage} />} />
            <Route path="projects/:id" caseSensitive element={<Lazy page={ProjectsPage} />} />
            <Route path="library" caseSensitive element={<Lazy page={LibraryPage} />} />
            <Route path="skills" caseSensitive element={<Lazy page={SkillsPage} />} />
            <Route
              path="canvas/:id"
              caseSensitive
              element={
                <ErrorBoundary scope="canvas" onError={saveCanvasSync}>
                  <Lazy page={CanvasPage} />
                </ErrorBoundary>
              }
            />
          </Route>
        </Routes>
      </BrowserRouter>
    </ErrorBoundary>
  );
}
