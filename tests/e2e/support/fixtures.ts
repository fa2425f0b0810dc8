import { test as base, expect } from '@playwright/test';

/** Every test gets a fresh context (fresh storage) and the served interface as baseURL. */
export const test = base.extend({
  baseURL: async ({}, use) => {
    const url = process.env.QM_BASE_URL;
    if (!url) throw new Error('QM_BASE_URL is not set: the global setup did not run');
    await use(url);
  },
});

export { expect };
