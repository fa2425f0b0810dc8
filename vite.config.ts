import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { firstFrameScript } from './web/shell/firstFrame.ts';
import { ceiling, usableCores } from './scripts/machine.mjs';

/**
 * The interface opens on the start page: its chunk (and the chunks it
 * imports) are asked for beside the main bundle, not after it has run.
 */
function preloadStartPage(): Plugin {
  return {
    name: 'quill-preload-start-page',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const bundle = ctx.bundle;
        if (!bundle) return [];
        const chunks = Object.values(bundle).flatMap((c) => (c.type === 'chunk' ? [c] : []));
        const page = chunks.find((c) => c.facadeModuleId?.endsWith('/showcase/DiscoverPage.tsx'));
        if (!page) throw new Error('the start page has no chunk of its own');
        const files = new Set<string>();
        const visit = (file: string) => {
          const chunk = bundle[file];
          if (!chunk || chunk.type !== 'chunk' || chunk.isEntry || files.has(file)) return;
          files.add(file);
          chunk.imports.forEach(visit);
        };
        visit(page.fileName);
        return [...files].map((file) => ({
          tag: 'link',
          attrs: { rel: 'modulepreload', crossorigin: true, href: `/${file}` },
          injectTo: 'head' as const,
        }));
      },
    },
  };
}

/** The start page's title is drawn from the document, before the interface's code has run. */
function startPageFirstFrame(): Plugin {
  const mountPoint = '<div id="root"></div>';
  return {
    name: 'quill-start-page-first-frame',
    transformIndexHtml: {
      order: 'pre',
      handler(html) {
        if (!html.includes(mountPoint)) throw new Error('index.html has no empty root to draw the first frame into');
        return html.replace(mountPoint, mountPoint + firstFrameScript());
      },
    },
  };
}

/**
 * @xyflow/react comes compiled by the React Compiler and brings the
 * compiler's small runtime, whose module begins with "use no memo" (telling
 * the compiler to leave it alone). This build runs no such compiler, so the
 * directive means nothing here, and a bundle cannot keep a module's own
 * directives anyway: it is taken out before bundling rather than dropped with
 * a warning at every build.
 */
function dropCompilerDirective(): Plugin {
  const directive = /^(\s*)(["'])use no memo\2;?/m;
  return {
    name: 'quill-drop-compiler-directive',
    apply: 'build',
    transform: {
      filter: { id: /[\\/]react-compiler-runtime[\\/]/ },
      handler(code) {
        return directive.test(code) ? { code: code.replace(directive, '$1'), map: null } : null;
      },
    },
  };
}

const root = fileURLToPath(new URL('./web', import.meta.url));

export default defineConfig({
  root,
  plugins: [react(), dropCompilerDirective(), preloadStartPage(), startPageFirstFrame()],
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
    testTimeout: ceiling(30_000),
    hookTimeout: ceiling(30_000),
    // One worker per core this process may use (not the machine's count).
    maxWorkers: usableCores(),
  },
});
