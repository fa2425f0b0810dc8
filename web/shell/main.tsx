import './styles/kit.css';
import './styles/index.css';
import { MantineProvider } from '@mantine/core';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { startInterface } from './startup';
import { appTheme } from './theme';

startInterface();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <MantineProvider theme={appTheme} forceColorScheme="dark" defaultColorScheme="dark">
      <App />
    </MantineProvider>
  </StrictMode>,
);
