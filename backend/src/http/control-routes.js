import { applyFixturePatch } from '../fixtures.js';
import { parseScript } from '../speech/script.js';
import { HttpError } from './io.js';
import { successCallbackUrl } from './login-page.js';
import { SPEECH_CONTROL_ROUTES } from './speech-control-routes.js';

/**
 * The test-control API, served under CONTROL_PREFIX only when the server was started with control
 * enabled.
 *
 * @typedef {import('./api-routes.js').Reply & { binary?: Buffer }} ControlReply
 * @typedef {{ url: URL, body: unknown, params: string[], state: import('../state.js').BackendState }} ControlRequest
 * @typedef {import('./router.js').Route<{ handle: (request: ControlRequest) => ControlReply }>} ControlRoute
 */

export const CONTROL_PREFIX = '/__control';

/** @param {unknown} json @returns {ControlReply} */
const ok = (json) => ({ status: 200, json });

/**
 * @param {unknown} body
 * @returns {Record<string, unknown>}
 */
function objectBody(body) {
  if (body === undefined) return {};
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'Request body must be a JSON object');
  return /** @type {Record<string, unknown>} */ (body);
}

/**
 * @param {Record<string, unknown>} body
 * @param {string[]} known
 */
function refuseUnknownKeys(body, known) {
  const unknownKey = Object.keys(body).find((key) => !known.includes(key));
  if (unknownKey !== undefined) throw new HttpError(400, `unknown field "${unknownKey}"`);
}

/**
 * @param {unknown} value
 * @param {string} name
 * @returns {number}
 */
function seconds(value, name) {
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new HttpError(400, `${name} must be a number of seconds`);
  return value;
}

/** @param {import('../state.js').BackendState} state */
function configView(state) {
  return { ...state.lifetimes, keepAudio: state.keepAudio, refreshReplyShape: state.refreshReplyShape };
}

const REFRESH_REPLY_SHAPES = ['snake', 'camel', 'camel-access-only'];

/** @param {ControlRequest} request */
function updateConfig({ body, state }) {
  const patch = objectBody(body);
  refuseUnknownKeys(patch, ['accessTokenTtlSeconds', 'refreshTokenTtlSeconds', 'keepAudio', 'refreshReplyShape']);
  const lifetimes = { ...state.lifetimes };
  if (patch.accessTokenTtlSeconds !== undefined) lifetimes.accessTokenTtlSeconds = seconds(patch.accessTokenTtlSeconds, 'accessTokenTtlSeconds');
  if (patch.refreshTokenTtlSeconds !== undefined) lifetimes.refreshTokenTtlSeconds = seconds(patch.refreshTokenTtlSeconds, 'refreshTokenTtlSeconds');
  if (patch.keepAudio !== undefined && typeof patch.keepAudio !== 'boolean') throw new HttpError(400, 'keepAudio must be a boolean');
  const shape = patch.refreshReplyShape;
  if (shape !== undefined && !REFRESH_REPLY_SHAPES.includes(/** @type {string} */ (shape))) {
    throw new HttpError(400, `refreshReplyShape must be one of ${REFRESH_REPLY_SHAPES.join(', ')}`);
  }
  state.lifetimes = lifetimes;
  if (shape !== undefined) state.refreshReplyShape = /** @type {import('../state.js').RefreshReplyShape} */ (shape);
  if (typeof patch.keepAudio === 'boolean') state.keepAudio = patch.keepAudio;
  return ok(configView(state));
}

/**
 * Issues a pair as the login page would, for tests that log in without a browser. A lifetime of
 * zero or less gives a token that has already expired.
 * @param {ControlRequest} request
 */
function issueTokens({ body, state }) {
  const options = objectBody(body);
  refuseUnknownKeys(options, ['accessTokenTtlSeconds', 'refreshTokenTtlSeconds']);
  const lifetimes = {
    accessTokenTtlSeconds:
      options.accessTokenTtlSeconds === undefined ? state.lifetimes.accessTokenTtlSeconds : seconds(options.accessTokenTtlSeconds, 'accessTokenTtlSeconds'),
    refreshTokenTtlSeconds:
      options.refreshTokenTtlSeconds === undefined ? state.lifetimes.refreshTokenTtlSeconds : seconds(options.refreshTokenTtlSeconds, 'refreshTokenTtlSeconds'),
  };
  const pair = state.issueTokens(lifetimes);
  return ok({ ...pair, login_url: successCallbackUrl(pair) });
}

/** @param {ControlRequest} request */
function revokeTokens({ body, state }) {
  const { tokens: which } = objectBody(body);
  if (which !== 'access' && which !== 'refresh' && which !== 'all') throw new HttpError(400, 'tokens must be access, refresh or all');
  return ok({ revoked: state.tokens.revoke(which) });
}

/**
 * @param {unknown} value
 * @param {string} name
 */
function nonNegativeInteger(value, name) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) throw new HttpError(400, `${name} must be a non-negative integer`);
  return value;
}

/** @param {ControlRequest} request */
function addFault({ body, state }) {
  const fault = objectBody(body);
  refuseUnknownKeys(fault, ['method', 'path', 'status', 'body', 'rawBody', 'drop', 'delayMs', 'skip', 'times']);
  if (typeof fault.path !== 'string' || !fault.path.startsWith('/')) throw new HttpError(400, 'path must be a path beginning with /');
  if (fault.method !== undefined && typeof fault.method !== 'string') throw new HttpError(400, 'method must be a string');
  const status = fault.status ?? null;
  if (status !== null && (typeof status !== 'number' || !Number.isInteger(status) || status < 200 || status > 599)) {
    throw new HttpError(400, 'status must be an HTTP status from 200 to 599');
  }
  if (fault.rawBody !== undefined && typeof fault.rawBody !== 'string') throw new HttpError(400, 'rawBody must be a string');
  if (fault.drop !== undefined && typeof fault.drop !== 'boolean') throw new HttpError(400, 'drop must be a boolean');
  const drop = fault.drop === true;
  const delayMs = nonNegativeInteger(fault.delayMs ?? 0, 'delayMs');
  const skip = nonNegativeInteger(fault.skip ?? 0, 'skip');
  if (drop && status !== null) throw new HttpError(400, 'a dropped connection has no status');
  if (status === null && (fault.body !== undefined || fault.rawBody !== undefined)) throw new HttpError(400, 'a body needs a status');
  if (fault.body !== undefined && fault.rawBody !== undefined) throw new HttpError(400, 'give body or rawBody, not both');
  if (status === null && !drop && delayMs === 0) throw new HttpError(400, 'a fault needs a status, drop or delayMs');
  const times = fault.times ?? 1;
  if (typeof times !== 'number' || !Number.isInteger(times) || times < 1) throw new HttpError(400, 'times must be a positive integer');
  state.faults.push({
    method: typeof fault.method === 'string' ? fault.method.toUpperCase() : null,
    path: fault.path,
    status,
    body: status === null ? null : (fault.body ?? { error: 'Injected fault', message: `Injected ${status} reply` }),
    rawBody: typeof fault.rawBody === 'string' ? fault.rawBody : null,
    drop,
    delayMs,
    skip,
    remaining: times,
  });
  return ok({ faults: state.faults });
}

/** @param {ControlRequest} request */
function putScript({ body, state }) {
  const parsed = parseScript(body);
  if ('error' in parsed) throw new HttpError(400, parsed.error);
  state.script = parsed.script;
  return ok(state.script);
}

/** @param {ControlRequest} request */
function putFixtures({ body, state }) {
  const error = applyFixturePatch(state.fixtures, body);
  if (error) throw new HttpError(400, error);
  return ok(state.fixtures);
}

/** @param {ControlRequest} request */
function sessionAudio({ params, state }) {
  const session = state.recorder.findSession(params[0]);
  if (!session) throw new HttpError(404, 'No such speech session');
  const audio = session.audio();
  if (!audio) throw new HttpError(404, 'Audio was not kept for this session; set keepAudio before it starts');
  return { status: 200, binary: audio };
}

/** @type {ControlRoute[]} */
export const CONTROL_ROUTES = [
  { method: 'GET', path: `${CONTROL_PREFIX}/record`, handle: ({ state }) => ok(state.recorder) },
  {
    // Forgets what was received, and nothing else: tokens, faults and fixtures stay.
    method: 'DELETE',
    path: `${CONTROL_PREFIX}/record`,
    handle: ({ state }) => {
      state.recorder.clear();
      return ok({ cleared: true });
    },
  },
  {
    method: 'POST',
    path: `${CONTROL_PREFIX}/reset`,
    handle: ({ state }) => {
      state.reset();
      return ok({ reset: true });
    },
  },
  { method: 'GET', path: `${CONTROL_PREFIX}/script`, handle: ({ state }) => ok(state.script) },
  { method: 'PUT', path: `${CONTROL_PREFIX}/script`, handle: putScript },
  { method: 'GET', path: `${CONTROL_PREFIX}/config`, handle: ({ state }) => ok(configView(state)) },
  { method: 'PUT', path: `${CONTROL_PREFIX}/config`, handle: updateConfig },
  { method: 'POST', path: `${CONTROL_PREFIX}/tokens`, handle: issueTokens },
  { method: 'POST', path: `${CONTROL_PREFIX}/revoke`, handle: revokeTokens },
  { method: 'GET', path: `${CONTROL_PREFIX}/faults`, handle: ({ state }) => ok({ faults: state.faults }) },
  { method: 'POST', path: `${CONTROL_PREFIX}/faults`, handle: addFault },
  {
    method: 'DELETE',
    path: `${CONTROL_PREFIX}/faults`,
    handle: ({ state }) => {
      state.faults = [];
      return ok({ faults: [] });
    },
  },
  { method: 'GET', path: `${CONTROL_PREFIX}/fixtures`, handle: ({ state }) => ok(state.fixtures) },
  { method: 'PUT', path: `${CONTROL_PREFIX}/fixtures`, handle: putFixtures },
  { method: 'GET', path: new RegExp(`^${CONTROL_PREFIX}/sessions/([^/]+)/audio$`), handle: sessionAudio },
  ...SPEECH_CONTROL_ROUTES,
];
