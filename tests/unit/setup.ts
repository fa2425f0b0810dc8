import 'fake-indexeddb/auto';
import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { ceiling } from '../../scripts/machine.mjs';

// waitFor and findBy wait for their condition; on a busy shared machine a second is not always enough.
configure({ asyncUtilTimeout: ceiling(10_000) });

afterEach(() => {
  cleanup();
  localStorage.clear();
});
