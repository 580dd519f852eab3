import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { pageTransportTable } from './speechTransports';

const clientTable = readFileSync(
  resolve(__dirname, '../node_modules/engine.io-client/build/esm/transports/index.js'),
  'utf8',
);

describe('the page transport table', () => {
  it('keeps WebSocket and polls with fetch, leaving the XMLHttpRequest and WebTransport clients out', () => {
    const table = pageTransportTable(clientTable);
    expect(table).not.toBeNull();
    const imported = [...table!.matchAll(/^import \{ (\w+) \} from "(.+)";$/gm)].map(([, name, from]) => [name, from]);
    expect(imported).toEqual([
      ['WS', './websocket.node.js'],
      ['Fetch', './polling-fetch.js'],
    ]);
    expect(table).toMatch(/websocket: WS,\s+polling: Fetch,\s+\};/);
  });

  // A client whose table changed is reviewed before a page is built with it.
  it.each([
    ['another transport', clientTable.replace('polling: XHR,', 'polling: XHR,\n    other: XHR,')],
    ['another polling client', clientTable.replace('polling: XHR,', 'polling: WS,')],
    ['a module moved', clientTable.replace('./websocket.node.js', './ws.js')],
  ])('refuses a table with %s', (_change, changed) => {
    expect(changed).not.toBe(clientTable);
    expect(pageTransportTable(changed)).toBeNull();
  });
});
