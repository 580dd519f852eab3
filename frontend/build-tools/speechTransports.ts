// The page opens its speech connection with WebSocket, falling back to HTTP long-polling, and
// never asks for WebTransport; the Engine.IO client still lists all three in one table, which
// keeps the WebTransport client (and its framing) in the page's script. This plugin gives the
// bundler that table without it, so the unused transport is left out.
import type { Plugin } from 'vite';

const TRANSPORT_TABLE = /[\\/]engine\.io-client[\\/]build[\\/]esm[\\/]transports[\\/]index\.js$/;

export function withoutWebTransport(): Plugin {
  return {
    name: 'tide-without-webtransport',
    apply: 'build',
    transform(code, id) {
      if (!TRANSPORT_TABLE.test(id)) return null;
      const trimmed = code
        .replace(/^import \{ WT \} from "\.\/webtransport\.js";\n/m, '')
        .replace(/^\s*webtransport: WT,\n/m, '');
      if (trimmed.includes('WT')) {
        this.error('the Engine.IO transport table changed shape: review the WebTransport trim');
      }
      return { code: trimmed, map: null };
    },
  };
}
