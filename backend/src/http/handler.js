import { tokenFingerprint } from '../tokens.js';
import { API_ROUTES } from './api-routes.js';
import { CONTROL_PREFIX, CONTROL_ROUTES } from './control-routes.js';
import { handleCors } from './cors.js';
import { HttpError, errorBody, parseJsonBody, readBody, sendHtml, sendJson } from './io.js';
import { matchRoute } from './router.js';

/** @type {Record<string, string>} */
const BEARER_REFUSALS = {
  missing: 'Missing bearer token',
  malformed: 'Authorization header must be a bearer token',
  unknown: 'Invalid token',
  expired: 'Token expired',
  revoked: 'Token revoked',
};

/**
 * @param {import('node:http').IncomingMessage} req
 * @returns {{ token: string | null, malformed: boolean }}
 */
function bearerToken(req) {
  const header = req.headers.authorization;
  if (header === undefined || header === '') return { token: null, malformed: false };
  const match = /^Bearer +(\S+) *$/i.exec(header);
  return match ? { token: match[1], malformed: false } : { token: null, malformed: true };
}

/**
 * @param {import('node:http').IncomingMessage} req
 * @param {Buffer} raw
 */
function parseFormBody(req, raw) {
  const contentType = (req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (contentType !== 'application/x-www-form-urlencoded') {
    throw new HttpError(415, 'Request body must be application/x-www-form-urlencoded');
  }
  return new URLSearchParams(raw.toString('utf8'));
}

/**
 * What the record keeps of a body: forms as plain objects, and refresh tokens as fingerprints.
 * @param {unknown} body
 */
function recordableBody(body) {
  if (body instanceof URLSearchParams) return Object.fromEntries(body);
  if (body !== null && typeof body === 'object' && typeof (/** @type {any} */ (body).refreshToken) === 'string') {
    const copy = { .../** @type {Record<string, unknown>} */ (body) };
    copy.refreshToken = { fingerprint: tokenFingerprint(/** @type {string} */ (copy.refreshToken)) };
    return copy;
  }
  return body;
}

/** @param {Buffer} raw */
function bestEffortJson(raw) {
  if (raw.length === 0) return undefined;
  try {
    return JSON.parse(raw.toString('utf8'));
  } catch {
    return raw.toString('utf8');
  }
}

/**
 * @param {import('node:http').ServerResponse} res
 * @param {import('./control-routes.js').ControlReply} reply
 */
function sendReply(res, reply) {
  for (const [name, value] of Object.entries(reply.headers ?? {})) res.setHeader(name, value);
  if (reply.raw !== undefined) {
    // Declared as JSON but not JSON: what a broken proxy or service sends.
    res.writeHead(reply.status, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': Buffer.byteLength(reply.raw) });
    res.end(reply.raw);
  } else if (reply.binary) {
    res.writeHead(reply.status, { 'Content-Type': 'application/octet-stream', 'Content-Length': reply.binary.length });
    res.end(reply.binary);
  } else if (reply.html !== undefined) {
    sendHtml(res, reply.status, reply.html);
  } else {
    sendJson(res, reply.status, reply.json ?? null);
  }
}

/**
 * @param {unknown} error
 * @param {(line: string) => void} log
 * @returns {import('./control-routes.js').ControlReply}
 */
function errorReply(error, log) {
  if (error instanceof HttpError) {
    /** @type {Record<string, string>} */
    const headers = error.status === 401 ? { 'WWW-Authenticate': 'Bearer realm="quillmarch"' } : {};
    return { status: error.status, json: errorBody(error.status, error.message), headers };
  }
  log(`internal error: ${error instanceof Error ? error.stack : String(error)}`);
  return { status: 500, json: errorBody(500, 'The stand-in backend failed') };
}

/**
 * @param {import('node:http').IncomingMessage} req
 * @param {URL} url
 * @param {import('../state.js').BackendState} state
 * @returns {Promise<import('./control-routes.js').ControlReply>}
 */
async function controlReply(req, url, state) {
  // Browsers name the calling page's origin; the control API is for test processes only, and no
  // web page may reset or steer the stand-in, even with a request that needs no preflight.
  if (req.headers.origin !== undefined) throw new HttpError(403, 'The control API does not take requests from web pages');
  const match = matchRoute(CONTROL_ROUTES, req.method ?? 'GET', url.pathname);
  if (!match) throw new HttpError(404, `No control endpoint ${url.pathname}`);
  if ('allowed' in match) throw new HttpError(405, `Use ${match.allowed.join(' or ')}`);
  const body = parseJsonBody(req, await readBody(req));
  return match.route.handle({ url, body, params: match.params, state });
}

/**
 * @param {import('node:http').IncomingMessage} req
 * @param {URL} url
 * @param {import('../state.js').BackendState} state
 * @param {import('../recorder.js').RequestRecord} record filled in as the request is understood
 * @returns {Promise<import('./api-routes.js').Reply>}
 */
async function apiReply(req, url, state, record) {
  const method = req.method ?? 'GET';
  const raw = await readBody(req);
  const { token, malformed } = bearerToken(req);
  const bearerStatus = malformed ? 'malformed' : token === null ? 'none' : state.tokens.checkAccess(token).status;
  record.bearer = { state: bearerStatus, ...(token ? { fingerprint: tokenFingerprint(token) } : {}) };

  const fault = state.takeFault(method, url.pathname);
  if (fault) {
    record.fault = true;
    if (fault.delayMs > 0) await new Promise((resolve) => setTimeout(resolve, fault.delayMs));
    if (fault.drop || fault.status !== null) record.body = recordableBody(bestEffortJson(raw));
    if (fault.drop) return { status: 0, drop: true };
    if (fault.status !== null) {
      if (fault.rawBody !== null) return { status: fault.status, raw: fault.rawBody };
      return { status: fault.status, json: fault.body };
    }
  }

  const match = matchRoute(API_ROUTES, method, url.pathname);
  if (!match) throw new HttpError(404, `No route for ${method} ${url.pathname}`);
  if ('allowed' in match) {
    return { status: 405, json: errorBody(405, `Use ${match.allowed.join(' or ')}`), headers: { Allow: match.allowed.join(', ') } };
  }
  const { route, params } = match;

  let body;
  if (route.body === 'json') body = parseJsonBody(req, raw);
  else if (route.body === 'form') body = parseFormBody(req, raw);
  record.body = recordableBody(body);

  if (route.auth && bearerStatus !== 'valid') throw new HttpError(401, BEARER_REFUSALS[bearerStatus === 'none' ? 'missing' : bearerStatus]);
  return route.handle({ url, body, params, state });
}

/**
 * @param {import('../state.js').BackendState} state
 * @returns {import('node:http').RequestListener}
 */
export function createRequestHandler(state) {
  const { log } = state.config;
  return async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://stand-in.invalid');
    const method = req.method ?? 'GET';
    /** @type {import('./api-routes.js').Reply} */
    let reply;

    if (state.config.control && url.pathname.startsWith(`${CONTROL_PREFIX}/`)) {
      try {
        reply = await controlReply(req, url, state);
      } catch (error) {
        reply = errorReply(error, log);
      }
      sendReply(res, reply);
      return;
    }

    /** @type {import('../recorder.js').RequestRecord} */
    const record = {
      at: Date.now(),
      method,
      path: `${url.pathname}${url.search}`,
      origin: req.headers.origin ?? null,
      contentType: req.headers['content-type'] ?? null,
      bearer: { state: 'none' },
      body: undefined,
    };

    if (handleCors(req, res, state.config.allowedOrigins)) {
      record.status = res.statusCode;
      state.recorder.addRequest(record);
      log(`${method} ${url.pathname} preflight from ${record.origin ?? 'no origin'} -> ${res.statusCode}`);
      return;
    }
    try {
      reply = await apiReply(req, url, state, record);
    } catch (error) {
      reply = errorReply(error, log);
    }
    if (reply.drop) {
      record.dropped = true;
      state.recorder.addRequest(record);
      log(`${method} ${url.pathname} -> connection dropped`);
      req.socket.destroy();
      return;
    }
    sendReply(res, reply);
    record.status = reply.status;
    state.recorder.addRequest(record);
    log(`${method} ${url.pathname} -> ${reply.status}`);
  };
}
