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
firstPageFor(window.location.pathname)
  ?.preload()
  .catch(() => {});

startInterface();

// The interface is always dark. The kit marks the document so from an effect
// that runs after the first layout, which then has to be styled again; marked
// now, it is styled once.
const colorScheme = 'dark';
document.documentElement.setAttribute('data-mantine-color-scheme', colorScheme);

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
