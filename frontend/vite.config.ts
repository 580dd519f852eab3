/// <reference types="vitest/config" />
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { brotliSizeReport } from './build-tools/brotliSize';
import { speechTransports } from './build-tools/speechTransports';

// The native build passes the backend address and the output folder; the page and the
// tray must agree on the backend, so it has no default of its own here.
const backendUrl = process.env.TIDE_BACKEND_URL ?? 'http://127.0.0.1:8787';

// The version shown to the user is the project's: the native build passes it, and a build
// outside it (tests, the development server) takes the package's, which is kept equal.
const packageVersion = (JSON.parse(readFileSync(resolve(__dirname, 'package.json'), 'utf8')) as { version: string }).version;
const appVersion = process.env.TIDE_APP_VERSION ?? packageVersion;

// TIDE_PAGE=harness builds the test harness page instead of the product page. The
// harness is a separate build, embedded only in the test executable.
const page = process.env.TIDE_PAGE === 'harness' ? 'harness' : 'product';

export default defineConfig({
  plugins: [react(), speechTransports(), brotliSizeReport()],
  root: page === 'harness' ? resolve(__dirname, 'harness') : __dirname,
  define: {
    __BACKEND_URL__: JSON.stringify(backendUrl.replace(/\/+$/, '')),
    __APP_VERSION__: JSON.stringify(appVersion),
  },
  build: {
    outDir: process.env.TIDE_DIST_DIR ?? resolve(__dirname, 'dist', page),
    emptyOutDir: true,
    // The page runs only in the WebKitGTK the program is built against (2.50 on Debian 12,
    // JavaScriptCore of Safari 18's time), never in an older browser: nothing needs lowering.
    target: 'es2023',
    minify: 'terser',
    // The page is one ES module: its top level is its own, and terser may rename and drop there.
    // One `var` statement a function and inlining only of simple functions compress better
    // (0.35 KB Brotli less); both keep the code's meaning, unlike terser's unsafe options.
    terserOptions: { ecma: 2020, module: true, compress: { passes: 3, hoist_vars: true, inline: 1 } },
    // The engine loads module preloads itself; the polyfill would only add bytes.
    modulePreload: { polyfill: false },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'build-tools/**/*.test.ts'],
    setupFiles: ['src/test/setup.ts'],
    // The suite runs beside builds and fuzzers on a machine busy on every core, where a
    // test takes several times as long as on an idle one; the limits only catch a hang.
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
