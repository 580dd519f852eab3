/** The page's own origin in the desktop program, and the frontend's development server. */
export const DEFAULT_ALLOWED_ORIGINS = Object.freeze(['hostra://localhost', 'http://localhost:1420']);

const ALLOWED_METHODS = 'GET, POST, OPTIONS';
const ALLOWED_HEADERS = 'Authorization, Content-Type';
const PREFLIGHT_MAX_AGE_SECONDS = '600';

/**
 * Adds the cross-origin headers for an allowed origin and answers preflights. Requests without an
 * Origin header (same-origin navigation, command-line tools) pass unchanged; requests from other
 * origins get no CORS headers, so the browser keeps their replies from the calling page.
 *
 * @param {import('node:http').IncomingMessage} req
 * @param {import('node:http').ServerResponse} res
 * @param {readonly string[]} allowedOrigins
 * @returns {boolean} true when the request was a preflight and has been answered
 */
export function handleCors(req, res, allowedOrigins) {
  const origin = req.headers.origin;
  const allowed = typeof origin === 'string' && allowedOrigins.includes(origin);
  if (allowed) {
    res.setHeader('Access-Control-Allow-Origin', origin);
    res.setHeader('Vary', 'Origin');
  }
  if (req.method !== 'OPTIONS') return false;

  if (!allowed) {
    res.writeHead(403, { 'Content-Length': 0 });
    res.end();
    return true;
  }
  res.writeHead(204, {
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': ALLOWED_HEADERS,
    'Access-Control-Max-Age': PREFLIGHT_MAX_AGE_SECONDS,
    'Content-Length': 0,
  });
  res.end();
  return true;
}
