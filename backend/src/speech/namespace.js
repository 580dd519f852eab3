import { randomUUID } from 'node:crypto';
import { tokenFingerprint } from '../tokens.js';
import { SpeechSession } from './session.js';

export const SPEECH_NAMESPACE = '/flux-speech';

/**
 * Handshake refusals. The page recognises an authentication failure by "Unauthorized" or "jwt" in
 * the message, so every refusal about the token says "Unauthorized".
 * @type {Record<string, string>}
 */
const HANDSHAKE_REFUSALS = {
  missing: 'Unauthorized: no token provided',
  unknown: 'Unauthorized: invalid token',
  expired: 'Unauthorized: jwt expired',
  revoked: 'Unauthorized: token revoked',
};

/**
 * @param {unknown} options
 * @returns {string | null} what is wrong with the start options, or null
 */
function checkStartOptions(options) {
  if (options === null || typeof options !== 'object') return 'flux:start expects an options object';
  const { sampleRate, model, language } = /** @type {Record<string, unknown>} */ (options);
  if (sampleRate !== 16000) return 'sampleRate must be 16000';
  if (typeof model !== 'string' || model === '') return 'model must be a non-empty string';
  if (typeof language !== 'string' || language === '') return 'language must be a non-empty string';
  return null;
}

/**
 * @param {unknown} data
 * @returns {Buffer | null}
 */
function asPcmBuffer(data) {
  if (Buffer.isBuffer(data)) return data;
  if (data instanceof ArrayBuffer) return Buffer.from(data);
  if (ArrayBuffer.isView(data)) return Buffer.from(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

/**
 * @typedef {{
 *   tokens: import('../tokens.js').TokenStore,
 *   recorder: import('../recorder.js').Recorder,
 *   currentScript: () => import('./script.js').SpeechScript,
 *   keepAudio: () => boolean,
 *   controls: import('./controls.js').SpeechControls,
 *   log: (line: string) => void,
 * }} SpeechDeps
 */

/** @param {number} ms */
const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Serves the speech namespace: token check at the handshake, then one speech session at a time per
 * connection.
 * @param {import('socket.io').Server} io
 * @param {SpeechDeps} deps
 */
export function attachSpeechNamespace(io, { tokens, recorder, currentScript, keepAudio, controls, log }) {
  // The stand-in serves this one namespace; a client that connects anywhere else is refused.
  io.of('/').use((_socket, next) => next(new Error('Invalid namespace')));

  const speech = io.of(SPEECH_NAMESPACE);

  speech.use(async (socket, next) => {
    if (controls.handshakeDelayMs > 0) await delay(controls.handshakeDelayMs);
    const token = socket.handshake.auth?.token;
    const check = tokens.checkAccess(typeof token === 'string' ? token : null);
    const tokenUse = {
      state: check.status,
      ...(typeof token === 'string' && token !== '' ? { fingerprint: tokenFingerprint(token) } : {}),
    };
    const injected = controls.takeRefusal();
    if (injected !== null) {
      recorder.addRejectedConnection({ at: Date.now(), token: tokenUse, message: injected, injected: true });
      log(`speech connection refused as asked: ${injected}`);
      return next(new Error(injected));
    }
    if (check.status !== 'valid') {
      const message = HANDSHAKE_REFUSALS[check.status];
      recorder.addRejectedConnection({ at: Date.now(), token: tokenUse, message });
      log(`speech connection refused: ${message}`);
      return next(new Error(message));
    }
    socket.data.tokenUse = tokenUse;
    next();
  });

  speech.on('connection', (socket) => {
    /** @type {import('../recorder.js').ConnectionRecord} */
    const connection = { at: Date.now(), socketId: socket.id, token: socket.data.tokenUse, transport: socket.conn.transport.name };
    recorder.addConnection(connection);
    log(`speech connection ${socket.id} opened`);

    /** @type {SpeechSession | null} */
    let session = null;

    /** @type {(event: string, payload: unknown) => void} */
    const send = (event, payload) => {
      recorder.addSocketEvent({ at: Date.now(), socketId: socket.id, direction: 'out', event, payload });
      socket.emit(event, payload);
    };

    controls.add(socket.id, {
      send,
      // The server ends the connection: the client is told and does not reconnect by itself.
      close: () => socket.disconnect(true),
      // The transport drops without a word, as when the network goes: the client reconnects.
      cut: () => socket.conn.close(),
    });

    /** @type {(event: string, payload: unknown) => void} */
    const noteIncoming = (event, payload) => {
      recorder.addSocketEvent({ at: Date.now(), socketId: socket.id, direction: 'in', event, payload });
    };

    socket.on('flux:start', (options) => {
      noteIncoming('flux:start', options);
      const problem = checkStartOptions(options);
      if (problem) {
        send('flux:error', { message: `Invalid flux:start options: ${problem}` });
        return;
      }
      // A start while a session runs replaces it: the page may start again without a stop in
      // between, and a stuck old session would keep the new one from ever being ready.
      session?.abandon('replaced');
      const { sampleRate, model, language } = options;
      session = new SpeechSession({
        id: randomUUID(),
        socketId: socket.id,
        options: { sampleRate, model, language },
        script: currentScript(),
        send,
        keepAudio: keepAudio(),
      });
      recorder.addSession(session);
      log(`speech session ${session.id} started (${model}, ${language})`);
      session.begin();
    });

    socket.on('flux:audio', (data) => {
      const packet = asPcmBuffer(data);
      if (!packet) {
        noteIncoming('flux:audio', { bytes: null, binary: false });
        send('flux:error', { message: 'flux:audio expects binary PCM data' });
        return;
      }
      const taken = session?.addAudio(packet) ?? false;
      noteIncoming('flux:audio', { bytes: packet.length, sessionId: taken ? session?.id : null });
    });

    socket.on('flux:stop', () => {
      noteIncoming('flux:stop', null);
      if (session?.stop()) log(`speech session ${session.id} stopped after ${session.audioBytes} audio bytes`);
    });

    socket.on('disconnect', (reason) => {
      controls.remove(socket.id);
      session?.abandon('client_disconnected');
      connection.disconnectedAt = Date.now();
      connection.reason = reason;
      log(`speech connection ${socket.id} closed (${reason})`);
    });
  });
}
