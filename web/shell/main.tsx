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

/** The longest the first frame waits for its page's code before the shell is drawn with the route's spinner. */
const FIRST_PAGE_WAIT_MS = 1500;

// The first page's code was asked for beside the main bundle; drawing the shell
// and the page in one go saves a frame with the spinner and a second layout.
const firstPage = firstPageFor(window.location.pathname)?.preload();

startInterface();

const root = createRoot(document.getElementById('root')!, {
  // The program's boundaries write their own console entry (with the scope); React's would repeat it.
  onCaughtError(error, info) {
    if (info.errorBoundary instanceof ErrorBoundary) return;
    console.error(error, info.componentStack);
  },
});

const draw = () =>
  root.render(
    <StrictMode>
      <MantineProvider theme={appTheme} forceColorScheme="dark" defaultColorScheme="dark">
        <App />
      </MantineProvider>
    </StrictMode>,
  );

if (firstPage) {
  let drawn = false;
  const once = () => {
    if (drawn) return;
    drawn = true;
    draw();
  };
  // a page that fails to load is drawn (and reported) by its route as before
  firstPage.then(once, once);
  window.setTimeout(once, FIRST_PAGE_WAIT_MS);
} else {
  draw();
}
