// Reading the claims of a JSON Web Token. The page only needs `exp` to decide when to
// renew; the signature is the backend's business and is never checked here.

/** Decodes base64url (with or without "=" padding) to bytes; throws for other characters. */
function base64UrlBytes(part: string): Uint8Array {
  const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const binary = atob(padded);
  return Uint8Array.from(binary, (char) => char.charCodeAt(0));
}

/** The claims set of a token's middle part; throws when it is not a base64url JSON object. */
export function decodeClaims(part: string): Record<string, unknown> {
  const text = new TextDecoder('utf-8', { fatal: true }).decode(base64UrlBytes(part));
  const claims: unknown = JSON.parse(text);
  if (claims === null || typeof claims !== 'object' || Array.isArray(claims)) {
    throw new TypeError('The token claims are not a JSON object');
  }
  return claims as Record<string, unknown>;
}

/**
 * The `exp` claim in milliseconds since 1970; null when the claims carry none (absent,
 * null or 0). Throws when `exp` is something other than a number of seconds.
 */
export function expiryMsOfClaims(claims: Record<string, unknown>): number | null {
  const exp = claims.exp;
  if (exp === undefined || exp === null || exp === 0) return null;
  if (typeof exp !== 'number' || !Number.isFinite(exp)) throw new TypeError('The token expiry is not a number');
  return exp * 1000;
}

/**
 * The expiry of an access token in milliseconds since 1970, read from its second part; null
 * when the claims carry none. Throws when there is no second part or its claims do not read.
 */
export function expiryMsOfToken(token: string): number | null {
  const claims = token.split('.')[1];
  if (claims === undefined) throw new TypeError('The token has no claims part');
  return expiryMsOfClaims(decodeClaims(claims));
}
