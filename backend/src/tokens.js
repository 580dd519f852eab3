import { createHash, createHmac, randomBytes } from 'node:crypto';

/**
 * @typedef {'valid' | 'missing' | 'unknown' | 'expired' | 'revoked'} TokenStatus
 * @typedef {{ userId: string, expiresAtMs: number, revoked: boolean }} AccessEntry
 * @typedef {{ userId: string, expiresAtMs: number, state: 'active' | 'rotated' | 'revoked' }} RefreshEntry
 * @typedef {{ access_token: string, refresh_token: string, expires_in: number, token_type: 'Bearer' }} TokenPair
 * @typedef {{ accessTokenTtlSeconds: number, refreshTokenTtlSeconds: number }} TokenLifetimes
 */

/**
 * A short, one-way stand-in for a token, so that records and log lines can say which token was
 * used without ever holding the token itself.
 * @param {string} token
 */
export function tokenFingerprint(token) {
  return createHash('sha256').update(token).digest('hex').slice(0, 16);
}

/** @param {unknown} value */
function base64urlJson(value) {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}

/**
 * Issues and checks the login tokens. Access tokens are signed JWTs whose `exp` claim the page
 * reads to decide when to renew; refresh tokens are opaque. Every token is also kept in memory, and
 * only a token found there counts: that is what lets a refresh token be rotated (used once) and
 * tokens be revoked before their expiry.
 */
export class TokenStore {
  /** @type {Map<string, AccessEntry>} */
  #accessTokens = new Map();
  /** @type {Map<string, RefreshEntry>} */
  #refreshTokens = new Map();
  #signingKey = randomBytes(32);
  #now;

  /** @param {{ now?: () => number }} [options] */
  constructor({ now = Date.now } = {}) {
    this.#now = now;
  }

  /**
   * @param {{ id: string, email: string }} user
   * @param {TokenLifetimes} lifetimes
   * @returns {TokenPair}
   */
  issuePair(user, lifetimes) {
    const nowMs = this.#now();
    const accessToken = this.#issueAccess(user, lifetimes);
    const refreshToken = randomBytes(48).toString('base64url');
    this.#refreshTokens.set(refreshToken, {
      userId: user.id,
      expiresAtMs: nowMs + lifetimes.refreshTokenTtlSeconds * 1000,
      state: 'active',
    });
    return {
      access_token: accessToken,
      refresh_token: refreshToken,
      expires_in: Math.max(0, Math.floor(lifetimes.accessTokenTtlSeconds)),
      token_type: 'Bearer',
    };
  }

  /**
   * @param {{ id: string, email: string }} user
   * @param {TokenLifetimes} lifetimes
   */
  #issueAccess(user, lifetimes) {
    const nowMs = this.#now();
    const accessExpiresAtMs = nowMs + lifetimes.accessTokenTtlSeconds * 1000;
    const header = base64urlJson({ alg: 'HS256', typ: 'JWT' });
    const claims = base64urlJson({
      sub: user.id,
      email: user.email,
      iat: Math.floor(nowMs / 1000),
      exp: Math.floor(accessExpiresAtMs / 1000),
      jti: randomBytes(16).toString('base64url'),
    });
    const signature = createHmac('sha256', this.#signingKey).update(`${header}.${claims}`).digest('base64url');
    const accessToken = `${header}.${claims}.${signature}`;
    this.#accessTokens.set(accessToken, { userId: user.id, expiresAtMs: accessExpiresAtMs, revoked: false });
    return accessToken;
  }

  /**
   * @param {string | undefined | null} token
   * @returns {{ status: TokenStatus, userId?: string }}
   */
  checkAccess(token) {
    if (typeof token !== 'string' || token === '') return { status: 'missing' };
    const entry = this.#accessTokens.get(token);
    if (!entry) return { status: 'unknown' };
    if (entry.revoked) return { status: 'revoked' };
    if (this.#now() >= entry.expiresAtMs) return { status: 'expired' };
    return { status: 'valid', userId: entry.userId };
  }

  /**
   * Trades a refresh token for a new pair. The old refresh token is spent whatever the caller does
   * with the answer, so a replayed refresh token is refused. With `keepRefreshToken` only a new
   * access token is issued and the refresh token stays usable, as a service that does not rotate
   * refresh tokens behaves.
   * @param {string | undefined | null} refreshToken
   * @param {{ id: string, email: string }} user the account the new pair is issued for
   * @param {TokenLifetimes} lifetimes
   * @param {{ keepRefreshToken?: boolean }} [options]
   * @returns {{ status: TokenStatus | 'rotated', pair?: TokenPair }}
   */
  rotate(refreshToken, user, lifetimes, { keepRefreshToken = false } = {}) {
    if (typeof refreshToken !== 'string' || refreshToken === '') return { status: 'missing' };
    const entry = this.#refreshTokens.get(refreshToken);
    if (!entry) return { status: 'unknown' };
    if (entry.state === 'revoked') return { status: 'revoked' };
    if (entry.state === 'rotated') return { status: 'rotated' };
    if (this.#now() >= entry.expiresAtMs) return { status: 'expired' };
    if (keepRefreshToken) {
      return {
        status: 'valid',
        pair: {
          access_token: this.#issueAccess(user, lifetimes),
          refresh_token: refreshToken,
          expires_in: Math.max(0, Math.floor(lifetimes.accessTokenTtlSeconds)),
          token_type: 'Bearer',
        },
      };
    }
    entry.state = 'rotated';
    return { status: 'valid', pair: this.issuePair(user, lifetimes) };
  }

  /**
   * @param {'access' | 'refresh' | 'all'} which
   * @returns {number} how many live tokens were revoked
   */
  revoke(which) {
    let count = 0;
    if (which === 'access' || which === 'all') {
      for (const entry of this.#accessTokens.values()) {
        if (!entry.revoked) {
          entry.revoked = true;
          count += 1;
        }
      }
    }
    if (which === 'refresh' || which === 'all') {
      for (const entry of this.#refreshTokens.values()) {
        if (entry.state === 'active') {
          entry.state = 'revoked';
          count += 1;
        }
      }
    }
    return count;
  }

  clear() {
    this.#accessTokens.clear();
    this.#refreshTokens.clear();
  }
}
