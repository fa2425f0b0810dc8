import './styles/kit.css';
import './styles/index.css';
import { MantineProvider } from '@mantine/core';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { ErrorBoundary } from './ErrorBoundary';
import { firstPageFor } from './pages';
import { startInterface } from './startup';
import { appTheme } from './theme';

// The first page's code is asked for now, not when its route first renders
// (the start page's chunk is already on its way beside this bundle); a failed
// load is reported by the route.
const firstPage = firstPageFor(window.location.pathname)?.preload();

startInterface();

// The interface is always dark. The kit would mark the document so from an
// effect after the first layout, which would then be styled again: index.html
// comes marked, so the first frame it draws and the interface are styled once.
const colorScheme = 'dark';

/**
 * How long the mount waits at most for the first page's code. The start page's
 * code is here a few frames after this bundle has run, the canvas's in a few
 * tenths of a second; code that takes longer than this (a stalled load) leaves
 * the shell with the route's spinner in the meantime.
 */
const FIRST_PAGE_WAIT_MS = 500;

// Mounted with the first page's code at hand, the shell and the page are drawn
// in one pass: a mount before it draws the shell with a spinner, lays it out
// and paints it, and then does it all again for the page.
void Promise.race([
  firstPage?.catch(() => {}),
  new Promise((settle) => setTimeout(settle, FIRST_PAGE_WAIT_MS)),
]).then(mount);

function mount() {
  createRoot(document.getElementById('root')!, {
    // The program's boundaries write their own console entry (with the scope); React's would repeat it.
    onCaughtError(error, info) {
      if (info.errorBoundary instanceof ErrorBoundary) return;
      console.error(error, info.componentStack);
    },
  }).render(
    <StrictMode>
      <MantineProvider theme={appTheme} forceColorScheme={colorScheme} defaultColorScheme={colorScheme}>
        <App />
      </MantineProvider>
    </StrictMode>,
  );
}
