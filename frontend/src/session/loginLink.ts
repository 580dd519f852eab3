// Reading the login link that the browser's sign-in ends at. Both the root component (which
// completes the login) and the login dialog (which ends its wait) read links the same way.

export const LOGIN_CALLBACK_PREFIX = 'quillmarch://auth/callback';

export type LoginLink =
  | { kind: 'error'; error: string; description: string }
  | { kind: 'tokens'; accessToken: string; refreshToken: string }
  | { kind: 'missing-tokens' };

/** True for a link the login flow handles; any other URL in a payload is skipped. */
export function isLoginCallback(url: string): boolean {
  return url.startsWith(LOGIN_CALLBACK_PREFIX);
}

/**
 * What a login link reports. Throws when the URL cannot be parsed; callers decide how to
 * report that. The token values are only handed on, never written anywhere.
 */
export function readLoginLink(url: string): LoginLink {
  const query = new URL(url).searchParams;
  const error = query.get('error');
  if (error !== null) return { kind: 'error', error, description: query.get('error_description') ?? '' };
  const accessToken = query.get('access_token') ?? '';
  const refreshToken = query.get('refresh_token') ?? '';
  if (accessToken === '' || refreshToken === '') return { kind: 'missing-tokens' };
  return { kind: 'tokens', accessToken, refreshToken };
}
