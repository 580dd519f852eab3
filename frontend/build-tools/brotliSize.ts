// Prints the Brotli size of each page script after a build, compressed as the asset table
// stores it (highest quality, default window), so the page's weight is seen at every build.
import { brotliCompressSync, constants } from 'node:zlib';
import type { Plugin } from 'vite';

export function brotliSizeReport(): Plugin {
  return {
    name: 'tide-brotli-size',
    apply: 'build',
    generateBundle(_options, bundle) {
      for (const output of Object.values(bundle)) {
        if (output.type !== 'chunk') continue;
        const raw = Buffer.from(output.code);
        const compressed = brotliCompressSync(raw, {
          params: {
            [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
            [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
          },
        });
        const kb = (bytes: number) => (bytes / 1000).toFixed(1);
        this.info(`page script ${output.fileName}: ${kb(compressed.length)} KB Brotli, ${compressed.length} B (${kb(raw.length)} KB raw)`);
      }
    },
  };
}
