export const LOGIN_CALLBACK_URL = 'quillmarch://auth/callback';
export const LOGIN_FORM_PATH = '/auth/google/test-login';

/** The one sign-in flow this stand-in offers: the desktop program's. */
export const DESKTOP_STATE = 'desktop';

export const DENIED_ERROR = 'access_denied';
export const DENIED_DESCRIPTION = 'The test user cancelled the sign-in.';

/**
 * @param {{ access_token: string, refresh_token: string }} pair
 */
export function successCallbackUrl(pair) {
  const query = new URLSearchParams({ access_token: pair.access_token, refresh_token: pair.refresh_token });
  return `${LOGIN_CALLBACK_URL}?${query}`;
}

/**
 * @param {string} error
 * @param {string} description
 */
export function errorCallbackUrl(error, description) {
  const query = new URLSearchParams({ error, error_description: description });
  return `${LOGIN_CALLBACK_URL}?${query}`;
}

const STYLE = `
  body { font-family: system-ui, sans-serif; background: #f4f5f7; color: #1d2330; margin: 0; }
  main { max-width: 26rem; margin: 12vh auto; background: #fff; border-radius: 12px; padding: 2rem;
         box-shadow: 0 4px 24px rgba(0, 0, 0, 0.08); }
  h1 { font-size: 1.3rem; margin: 0 0 0.5rem; }
  p { line-height: 1.45; color: #4a5263; }
  button { display: block; width: 100%; margin-top: 0.8rem; padding: 0.75rem; font-size: 1rem;
           border-radius: 8px; border: 1px solid #c9ced8; background: #fff; cursor: pointer; }
  button.primary { background: #2f6df6; border-color: #2f6df6; color: #fff; }
`;

/** @param {string} title @param {string} body */
function page(title, body) {
  return `<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>${title}</title><style>${STYLE}</style></head>
<body><main>${body}</main></body>
</html>
`;
}

export function loginPageHtml() {
  return page(
    'Sign in to Quillmarch Tide',
    `<h1>Sign in to Quillmarch Tide</h1>
<p>This is the local stand-in backend. Signing in here issues tokens for the test user and hands
them to the desktop program through its login link.</p>
<form method="post" action="${LOGIN_FORM_PATH}">
  <input type="hidden" name="state" value="${DESKTOP_STATE}">
  <button class="primary" type="submit" name="outcome" value="approve">Sign in as test user</button>
  <button type="submit" name="outcome" value="deny">Simulate sign-in error</button>
</form>`,
  );
}

export function unsupportedStateHtml() {
  return page(
    'Sign-in not available',
    `<h1>Sign-in not available</h1>
<p>The stand-in backend only offers the desktop program's sign-in (state=desktop).</p>`,
  );
}

/** @param {string} callbackUrl */
export function redirectingHtml(callbackUrl) {
  const href = callbackUrl.replaceAll('&', '&amp;').replaceAll('"', '&quot;');
  return page(
    'Returning to Quillmarch Tide',
    `<h1>Returning to Quillmarch Tide</h1>
<p>If the desktop program does not open by itself, <a href="${href}">open it here</a>.</p>`,
  );
}
