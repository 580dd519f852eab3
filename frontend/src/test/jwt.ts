// Access tokens for tests: JSON Web Tokens with the claims a test needs. The signature
// is a placeholder; the page never checks it.

function base64Url(text: string): string {
  const bytes = new TextEncoder().encode(text);
  return btoa(String.fromCharCode(...bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function makeJwt(claims: unknown): string {
  return `${base64Url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64Url(JSON.stringify(claims))}.signature`;
}

/** A token whose `exp` lies `ms` from now (negative: in the past), in whole seconds. */
export function tokenExpiringIn(ms: number, now = Date.now()): string {
  return makeJwt({ sub: 'user-1', exp: Math.floor((now + ms) / 1000) });
}
