import { defineConfig } from '@playwright/test';
import { chromiumLaunchOptions } from '../../scripts/chromium.mjs';
import { browserWorkers, ceiling } from '../../scripts/machine.mjs';

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.test.ts',
  outputDir: process.env.QM_ARTIFACTS ?? './.artifacts/results',
  globalSetup: './support/globalSetup.ts',
  fullyParallel: true,
  workers: browserWorkers(),
  retries: 0,
  timeout: ceiling(30_000),
  expect: { timeout: ceiling(5_000) },
  reporter: [['list'], ['./support/summaryReporter.ts']],
  use: {
    viewport: { width: 1440, height: 900 },
    screenshot: 'only-on-failure',
    locale: 'zh-CN',
    launchOptions: chromiumLaunchOptions,
  },
});
