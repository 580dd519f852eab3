import { GEMINI_STORE_PREFIX } from '../fixtures.js';
import { HttpError, errorBody } from './io.js';
import {
  DENIED_DESCRIPTION,
  DENIED_ERROR,
  DESKTOP_STATE,
  LOGIN_FORM_PATH,
  errorCallbackUrl,
  loginPageHtml,
  redirectingHtml,
  successCallbackUrl,
  unsupportedStateHtml,
} from './login-page.js';

/**
 * @typedef {{ status: number, json?: unknown, html?: string, raw?: string, drop?: boolean,
 *             headers?: Record<string, string> }} Reply
 * @typedef {{ url: URL, body: unknown, params: string[], state: import('../state.js').BackendState }} ApiRequest
 * @typedef {{ auth: boolean, body: 'none' | 'json' | 'form', handle: (request: ApiRequest) => Reply }} ApiHandler
 * @typedef {import('./router.js').Route<ApiHandler>} ApiRoute
 */

/** @param {unknown} json @returns {Reply} */
const ok = (json) => ({ status: 200, json });

/** @type {Record<string, string>} */
const REFRESH_REFUSALS = {
  unknown: 'Invalid refresh token',
  expired: 'Refresh token expired',
  revoked: 'Refresh token revoked',
  rotated: 'Refresh token already used',
};

/** @param {ApiRequest} request */
function loginPage({ url }) {
  if (url.searchParams.get('state') !== DESKTOP_STATE) return { status: 400, html: unsupportedStateHtml() };
  return { status: 200, html: loginPageHtml() };
}

/** @param {ApiRequest} request */
function loginFormSubmitted({ body, state }) {
  const form = /** @type {URLSearchParams} */ (body);
  if (form.get('state') !== DESKTOP_STATE) return { status: 400, html: unsupportedStateHtml() };
  const outcome = form.get('outcome');
  /** @type {string} */
  let callbackUrl;
  if (outcome === 'approve') {
    callbackUrl = successCallbackUrl(state.issueTokens());
  } else if (outcome === 'deny') {
    callbackUrl = errorCallbackUrl(DENIED_ERROR, DENIED_DESCRIPTION);
  } else {
    throw new HttpError(400, 'outcome must be approve or deny');
  }
  return { status: 303, html: redirectingHtml(callbackUrl), headers: { Location: callbackUrl } };
}

/** @param {ApiRequest} request */
function refreshTokens({ body, state }) {
  const refreshToken = /** @type {{ refreshToken?: unknown } | undefined} */ (body)?.refreshToken;
  if (typeof refreshToken !== 'string' || refreshToken === '') {
    throw new HttpError(400, 'refreshToken is required');
  }
  const keepRefreshToken = state.refreshReplyShape === 'camel-access-only';
  const result = state.tokens.rotate(refreshToken, state.fixtures.user, state.lifetimes, { keepRefreshToken });
  if (!result.pair) throw new HttpError(401, REFRESH_REFUSALS[result.status] ?? 'Invalid refresh token');
  return ok(refreshReply(result.pair, state.refreshReplyShape));
}

/**
 * The new tokens under the names the configured service variant uses.
 * @param {import('../tokens.js').TokenPair} pair
 * @param {import('../state.js').RefreshReplyShape} shape
 */
function refreshReply(pair, shape) {
  const { access_token: accessToken, refresh_token: refreshToken, expires_in: expiresIn, token_type: tokenType } = pair;
  if (shape === 'camel') return { accessToken, refreshToken, expiresIn, tokenType };
  if (shape === 'camel-access-only') return { accessToken, expiresIn, tokenType };
  return pair;
}

/** @param {ApiRequest} request */
function setDefaultStore({ params, state }) {
  let storeId;
  try {
    storeId = decodeURIComponent(params[0]);
  } catch {
    throw new HttpError(400, 'Store id is not valid percent-encoding');
  }
  const storeName = `${GEMINI_STORE_PREFIX}${storeId}`;
  if (!state.fixtures.geminiStores.some((store) => store.name === storeName)) {
    return { status: 404, json: { success: false, ...errorBody(404, `No store named ${storeName}`) } };
  }
  state.fixtures.ragConfig = { ...state.fixtures.ragConfig, hasGeminiStore: true, geminiFileSearchStoreName: storeName };
  return ok({ success: true, storeName });
}

/**
 * @param {Record<string, unknown>} body
 * @param {string} key
 * @param {string} type
 */
function checkOptional(body, key, type) {
  if (body[key] !== undefined && typeof body[key] !== type) throw new HttpError(400, `${key} must be a ${type}`);
}

/**
 * Rewrites deterministically: the text is marked with the style's name, and everything the request
 * carried is echoed back under `received` so tests can see what the page sent.
 * @param {ApiRequest} request
 */
function transformText({ body, state }) {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) throw new HttpError(400, 'Request body must be a JSON object');
  const request = /** @type {Record<string, unknown>} */ (body);
  if (typeof request.transcript !== 'string' || request.transcript.trim() === '') {
    throw new HttpError(400, 'transcript must be a non-empty string');
  }
  if (typeof request.styleId !== 'string' || request.styleId === '') throw new HttpError(400, 'styleId must be a non-empty string');
  checkOptional(request, 'language', 'string');
  checkOptional(request, 'useRag', 'boolean');
  checkOptional(request, 'projectId', 'string');
  checkOptional(request, 'contextText', 'string');
  checkOptional(request, 'context', 'object');
  const context = /** @type {Record<string, unknown> | null | undefined} */ (request.context);
  if (context !== undefined && (context === null || typeof context.type !== 'string')) {
    throw new HttpError(400, 'context.type must be a string');
  }

  const style = state.fixtures.styles.find((candidate) => candidate.id === request.styleId);
  if (!style) throw new HttpError(404, `No style with id ${request.styleId}`);

  const { ragConfig } = state.fixtures;
  const ragUsed =
    request.useRag === true && (ragConfig.isGeminiFileSearch ? ragConfig.hasGeminiStore : typeof request.projectId === 'string');
  return ok({
    text: `[${style.name}] ${request.transcript}`,
    styleName: style.name,
    provider: 'stand-in',
    model: 'stand-in-echo-1',
    ragUsed,
    received: request,
  });
}

/** @type {ApiRoute[]} */
export const API_ROUTES = [
  { method: 'GET', path: '/auth/google', auth: false, body: 'none', handle: loginPage },
  { method: 'POST', path: LOGIN_FORM_PATH, auth: false, body: 'form', handle: loginFormSubmitted },
  { method: 'POST', path: '/auth/refresh', auth: false, body: 'json', handle: refreshTokens },
  { method: 'GET', path: '/auth/me', auth: true, body: 'none', handle: ({ state }) => ok(state.fixtures.user) },
  { method: 'GET', path: '/styles', auth: true, body: 'none', handle: ({ state }) => ok(state.fixtures.styles) },
  { method: 'GET', path: '/settings/rag-config', auth: true, body: 'none', handle: ({ state }) => ok(state.fixtures.ragConfig) },
  { method: 'GET', path: '/projects', auth: true, body: 'none', handle: ({ state }) => ok(state.fixtures.projects) },
  {
    method: 'GET',
    path: '/documents-debug/gemini/stores',
    auth: true,
    body: 'none',
    handle: ({ state }) => ok({ stores: state.fixtures.geminiStores }),
  },
  {
    method: 'POST',
    path: /^\/documents-debug\/gemini\/stores\/([^/]+)\/set-default$/,
    auth: true,
    body: 'json',
    handle: setDefaultStore,
  },
  { method: 'POST', path: '/ai/transform', auth: true, body: 'json', handle: transformText },
];
