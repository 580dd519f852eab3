import { HttpError } from './io.js';

/**
 * The control endpoints for the speech namespace (see SpeechControls): handshake delay and
 * refusal, events sent on demand, connections closed or cut.
 *
 * @typedef {import('./control-routes.js').ControlRequest} ControlRequest
 * @typedef {import('./control-routes.js').ControlRoute} ControlRoute
 */

const PREFIX = '/__control/speech';

/**
 * @param {unknown} body
 * @param {string[]} known
 * @returns {Record<string, unknown>}
 */
function objectWith(body, known) {
  if (body === undefined) return {};
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'Request body must be a JSON object');
  const record = /** @type {Record<string, unknown>} */ (body);
  const unknownKey = Object.keys(record).find((key) => !known.includes(key));
  if (unknownKey !== undefined) throw new HttpError(400, `unknown field "${unknownKey}"`);
  return record;
}

/**
 * @param {import('../speech/controls.js').SpeechControls} controls
 * @param {unknown} socketId
 */
function connectionsNamed(controls, socketId) {
  if (socketId !== undefined && typeof socketId !== 'string') throw new HttpError(400, 'socketId must be a string');
  const connections = controls.select(socketId);
  if (connections === null) throw new HttpError(404, `No live speech connection ${socketId}`);
  if (connections.length === 0) throw new HttpError(409, 'No live speech connection');
  return connections;
}

/** @param {ControlRequest} request */
function putHandshake({ body, state }) {
  const patch = objectWith(body, ['delayMs', 'refuse']);
  const controls = state.speech;
  let { handshakeDelayMs, refusal } = controls;
  if (patch.delayMs !== undefined) {
    const value = patch.delayMs;
    if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) throw new HttpError(400, 'delayMs must be a number of milliseconds');
    handshakeDelayMs = value;
  }
  if (patch.refuse === null) {
    refusal = null;
  } else if (patch.refuse !== undefined) {
    const refuse = objectWith(patch.refuse, ['message', 'times']);
    if (typeof refuse.message !== 'string' || refuse.message === '') throw new HttpError(400, 'refuse.message must be a non-empty string');
    const times = refuse.times;
    if (times !== undefined && (typeof times !== 'number' || !Number.isInteger(times) || times < 1)) {
      throw new HttpError(400, 'refuse.times must be a positive integer');
    }
    refusal = { message: refuse.message, remaining: times ?? null };
  }
  controls.handshakeDelayMs = handshakeDelayMs;
  controls.refusal = refusal;
  return { status: 200, json: controls.view() };
}

/** @param {ControlRequest} request */
function emitEvent({ body, state }) {
  const request = objectWith(body, ['event', 'payload', 'socketId']);
  if (typeof request.event !== 'string' || request.event === '') throw new HttpError(400, 'event must be a non-empty string');
  const connections = connectionsNamed(state.speech, request.socketId);
  for (const connection of connections) connection.send(request.event, request.payload ?? null);
  return { status: 200, json: { sent: connections.length } };
}

/** @param {ControlRequest} request */
function disconnect({ body, state }) {
  const request = objectWith(body, ['mode', 'socketId']);
  if (request.mode !== 'close' && request.mode !== 'cut') throw new HttpError(400, 'mode must be close or cut');
  const mode = request.mode;
  const connections = connectionsNamed(state.speech, request.socketId);
  for (const connection of connections) connection[mode]();
  return { status: 200, json: { disconnected: connections.length } };
}

/** @type {ControlRoute[]} */
export const SPEECH_CONTROL_ROUTES = [
  { method: 'GET', path: `${PREFIX}`, handle: ({ state }) => ({ status: 200, json: state.speech.view() }) },
  { method: 'PUT', path: `${PREFIX}/handshake`, handle: putHandshake },
  { method: 'POST', path: `${PREFIX}/emit`, handle: emitEvent },
  { method: 'POST', path: `${PREFIX}/disconnect`, handle: disconnect },
];
