import { createServer } from 'node:http';
import { Server } from 'socket.io';
import { DEFAULT_ALLOWED_ORIGINS } from './http/cors.js';
import { createRequestHandler } from './http/handler.js';
import { attachSpeechNamespace } from './speech/namespace.js';
import { BackendState } from './state.js';

export const DEFAULTS = Object.freeze({
  port: 0,
  host: '127.0.0.1',
  allowedOrigins: DEFAULT_ALLOWED_ORIGINS,
  control: false,
  accessTokenTtlSeconds: 3600,
  refreshTokenTtlSeconds: 30 * 24 * 3600,
  transcriptText: 'hello world',
  transcriptAfterAudioMs: 600,
  keepAudio: false,
});

/**
 * @typedef {Partial<Omit<import('./state.js').ServerConfig, 'log'>> & { log?: (line: string) => void }} StartOptions
 * @typedef {{ url: string, host: string, port: number, close: () => Promise<void> }} RunningServer
 */

/**
 * @param {StartOptions} options
 * @returns {import('./state.js').ServerConfig}
 */
export function resolveConfig(options = {}) {
  const config = { ...DEFAULTS, log: () => {}, ...options };
  const { port, accessTokenTtlSeconds, refreshTokenTtlSeconds, transcriptAfterAudioMs } = config;
  if (!Number.isInteger(port) || port < 0 || port > 65535) throw new TypeError(`port must be an integer from 0 to 65535, not ${port}`);
  if (typeof config.host !== 'string' || config.host === '') throw new TypeError('host must be a non-empty string');
  if (!Array.isArray(config.allowedOrigins) || !config.allowedOrigins.every((origin) => typeof origin === 'string')) {
    throw new TypeError('allowedOrigins must be a list of origins');
  }
  for (const [name, value] of Object.entries({ accessTokenTtlSeconds, refreshTokenTtlSeconds, transcriptAfterAudioMs })) {
    if (typeof value !== 'number' || !Number.isFinite(value)) throw new TypeError(`${name} must be a number`);
  }
  if (transcriptAfterAudioMs < 0) throw new TypeError('transcriptAfterAudioMs must not be negative');
  if (typeof config.transcriptText !== 'string' || config.transcriptText.trim() === '') {
    throw new TypeError('transcriptText must be a non-empty text');
  }
  return config;
}

/** @param {string} host */
function urlHost(host) {
  return host.includes(':') ? `[${host}]` : host;
}

/**
 * Starts the stand-in backend: the HTTP API and, on the same port, the Socket.IO speech namespace.
 * @param {StartOptions} [options]
 * @returns {Promise<RunningServer>}
 */
export async function startServer(options = {}) {
  const config = resolveConfig(options);
  const state = new BackendState(config);
  const httpServer = createServer(createRequestHandler(state));

  const io = new Server(httpServer, {
    serveClient: false,
    cors: { origin: [...config.allowedOrigins], methods: ['GET', 'POST'] },
    // Browsers always name their origin here; other clients (tests, tools) send none.
    allowRequest: (req, callback) => {
      const origin = req.headers.origin;
      callback(null, origin === undefined || config.allowedOrigins.includes(origin));
    },
  });
  attachSpeechNamespace(io, {
    tokens: state.tokens,
    recorder: state.recorder,
    currentScript: () => state.script,
    keepAudio: () => state.keepAudio,
    controls: state.speech,
    log: config.log,
  });

  await new Promise((resolve, reject) => {
    httpServer.once('error', reject);
    httpServer.listen(config.port, config.host, () => {
      httpServer.off('error', reject);
      resolve(undefined);
    });
  });

  const address = /** @type {import('node:net').AddressInfo} */ (httpServer.address());
  return {
    url: `http://${urlHost(config.host)}:${address.port}`,
    host: config.host,
    port: address.port,
    close: () =>
      new Promise((resolve) => {
        io.close(() => resolve());
        httpServer.closeAllConnections();
      }),
  };
}
