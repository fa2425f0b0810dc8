import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('./web', import.meta.url));

export default defineConfig({
  root,
  plugins: [react()],
  build: {
    // QM_DIST lets several builds run side by side without clobbering each other.
    outDir: process.env.QM_DIST ?? fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    // The desktop host serves exactly one stylesheet.
    cssCodeSplit: false,
    // esbuild keeps custom property values exactly as written (the design
    // tokens are read back verbatim); lightningcss would rewrite their colours.
    cssMinify: 'esbuild',
    target: 'es2022',
    chunkSizeWarningLimit: 1200,
  },
  server: { host: '127.0.0.1' },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['web/**/*.test.{ts,tsx}', 'tests/unit/**/*.test.{ts,tsx}', 'scripts/**/*.test.{ts,mjs}'],
    environment: 'happy-dom',
    setupFiles: ['tests/unit/setup.ts'],
    restoreMocks: true,
    // Shared CI machines can be slow; a slow run must not read as a failure.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
});
