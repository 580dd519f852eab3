import { io } from 'socket.io-client';
import { startServer } from '../src/start-server.js';

/**
 * Starts a stand-in on an ephemeral loopback port with the control API, and stops it after the test.
 * @param {import('node:test').TestContext | { after: (fn: () => unknown) => void }} t
 * @param {import('../src/start-server.js').StartOptions} [options]
 */
export async function startTestServer(t, options = {}) {
  const server = await startServer({ host: '127.0.0.1', port: 0, control: true, ...options });
  t.after(() => server.close());
  return new TestBackend(server);
}

export class TestBackend {
  /** @param {import('../src/start-server.js').RunningServer} server */
  constructor(server) {
    this.server = server;
    this.url = server.url;
  }

  /**
   * @param {string} path
   * @param {RequestInit & { json?: unknown, token?: string }} [init]
   */
  fetch(path, init = {}) {
    const { json, token, headers, ...rest } = init;
    /** @type {Record<string, string>} */
    const allHeaders = { ...(/** @type {Record<string, string>} */ (headers) ?? {}) };
    if (token !== undefined) allHeaders.Authorization = `Bearer ${token}`;
    if (json !== undefined) allHeaders['Content-Type'] = 'application/json';
    return fetch(`${this.url}${path}`, {
      ...rest,
      headers: allHeaders,
      body: json !== undefined ? JSON.stringify(json) : rest.body,
      redirect: 'manual',
    });
  }

  /**
   * Calls the control API and returns its JSON answer, failing loudly on an error status.
   * @param {string} method
   * @param {string} path below /__control
   * @param {unknown} [json]
   */
  async control(method, path, json) {
    const response = await this.fetch(`/__control${path}`, { method, json });
    const body = await response.json();
    if (!response.ok) throw new Error(`control ${method} ${path} answered ${response.status}: ${JSON.stringify(body)}`);
    return body;
  }

  /** @param {{ accessTokenTtlSeconds?: number, refreshTokenTtlSeconds?: number }} [lifetimes] */
  issueTokens(lifetimes) {
    return this.control('POST', '/tokens', lifetimes);
  }

  record() {
    return this.control('GET', '/record');
  }

  /**
   * Opens a speech connection the way the page does, without waiting for it to connect.
   * @param {string | undefined} token
   * @param {Partial<import('socket.io-client').ManagerOptions & import('socket.io-client').SocketOptions>} [options]
   */
  speechSocket(token, options = {}) {
    const socket = io(`${this.url}/flux-speech`, {
      transports: ['websocket', 'polling'],
      auth: token === undefined ? {} : { token },
      reconnection: false,
      forceNew: true,
      ...options,
    });
    return socket;
  }
}

/**
 * The next occurrence of an event on a Socket.IO client socket.
 * @param {import('socket.io-client').Socket} socket
 * @param {string} event
 * @param {number} [timeoutMs]
 * @returns {Promise<any>}
 */
export function nextEvent(socket, event, timeoutMs = 3000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      socket.off(event, onEvent);
      reject(new Error(`no "${event}" within ${timeoutMs} ms`));
    }, timeoutMs);
    /** @param {any} payload */
    function onEvent(payload) {
      clearTimeout(timer);
      resolve(payload);
    }
    socket.once(event, onEvent);
  });
}

/**
 * Collects every server event of a socket, in arrival order.
 * @param {import('socket.io-client').Socket} socket
 */
export function collectEvents(socket) {
  /** @type {{ event: string, payload: any }[]} */
  const events = [];
  socket.onAny((event, payload) => events.push({ event, payload }));
  return events;
}

/** @param {number} ms */
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Polls until `check` returns a truthy value.
 * @template T
 * @param {() => Promise<T> | T} check
 * @param {number} [timeoutMs]
 * @returns {Promise<T>}
 */
export async function waitFor(check, timeoutMs = 3000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error('condition not met in time');
    await sleep(20);
  }
}

/**
 * PCM silence: 16 kHz mono 16-bit, `ms` milliseconds of it.
 * @param {number} ms
 * @param {number} [fill] byte value to fill with, so tests can tell packets apart
 */
export function pcm(ms, fill = 0) {
  return Buffer.alloc(ms * 32, fill);
}

/** @param {string} token */
export function decodeJwtClaims(token) {
  const parts = token.split('.');
  if (parts.length !== 3) throw new Error(`not a JWT: ${parts.length} parts`);
  return JSON.parse(Buffer.from(parts[1], 'base64url').toString('utf8'));
}
