// The page opens its speech connection with WebSocket, falling back to HTTP long-polling, and
// never asks for WebTransport. The Engine.IO client's one table of transports names all three
// and polls with XMLHttpRequest, whose client carries code for browsers the page never runs
// in (ActiveX, attachEvent, XDomainRequest). This plugin hands the bundler the table the page
// uses: WebSocket, and long-polling over `fetch` (the client's own Fetch transport, the same
// protocol on the wire); the unused transports are left out of the page's script. The
// XMLHttpRequest transport's module would stay all the same for its one top-level act (it
// aborts its own pending requests when the page unloads), so it is marked as having none:
// with no requests of its own there is nothing for it to abort.
import type { Plugin } from 'vite';

const TRANSPORT_TABLE = /[\\/]engine\.io-client[\\/]build[\\/]esm[\\/]transports[\\/]index\.js$/;
const XHR_TRANSPORT = /[\\/]engine\.io-client[\\/]build[\\/]esm[\\/]transports[\\/]polling-xhr\.js$/;

const EXPECTED = `import { XHR } from "./polling-xhr.node.js";
import { WS } from "./websocket.node.js";
import { WT } from "./webtransport.js";
export const transports = {
    websocket: WS,
    webtransport: WT,
    polling: XHR,
};`;

const PAGE_TABLE = `import { WS } from "./websocket.node.js";
import { Fetch } from "./polling-fetch.js";
export const transports = {
    websocket: WS,
    polling: Fetch,
};
`;

/** The page's transport table for the client's table `code`, or null when it is not the one this was written for. */
export function pageTransportTable(code: string): string | null {
  return code.trim() === EXPECTED ? PAGE_TABLE : null;
}

export function speechTransports(): Plugin {
  return {
    name: 'tide-speech-transports',
    apply: 'build',
    transform(code, id) {
      if (XHR_TRANSPORT.test(id)) return { code, map: null, moduleSideEffects: false };
      if (!TRANSPORT_TABLE.test(id)) return null;
      const table = pageTransportTable(code);
      if (table === null) {
        this.error('the Engine.IO transport table changed shape: review the page transport table');
      }
      return { code: table, map: null };
    },
  };
}
