// The token lifecycle of the page's session service: login, expiry, renewal, validation,
// logout and change notification.
//
// Tokens are never kept here. The native session store holds them, and every operation
// reads them through `get_auth_state_cmd` right before it uses them, so a token saved by
// one operation, or cleared by the tray's logout, is what the next one sees.
import { failureText } from '../bridge/bridge';
import { nativeCommands } from '../bridge/commands';
import { onNativeEvent, shell } from '../bridge/platform';
import type { AuthState, User } from '../bridge/types';
import { logger } from '../platform/logger';
import { BackendClient, jsonOrNull, type RequestLimits, RequestTimeoutError } from './backendClient';
import { expiryMsOfToken } from './jwt';
import type { LoginResult, RefreshResult, SessionValidation, StyleRecord, TokenExpiry } from './records';

export const TOKEN_EXPIRING_SOON_MS = 600_000;
/** A token with more than this left is usable even when a renewal just failed. */
const USABLE_AFTER_FAILED_RENEWAL_MS = 60_000;
const MIN_TOKEN_LENGTH = 10;

export type AuthChangeCallback = (state: AuthState) => unknown;

const LOGGED_OUT: Readonly<AuthState> = Object.freeze({
  user: null,
  access_token: null,
  refresh_token: null,
  styles: [],
  selected_style_id: null,
});

const EXPIRED: Readonly<TokenExpiry> = Object.freeze({
  expiresAt: null,
  isExpired: true,
  isExpiringSoon: true,
  timeUntilExpiryMs: 0,
});

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** The first of the keys whose value is a non-empty string. */
function firstText(record: Record<string, unknown>, ...keys: string[]): string | undefined {
  for (const key of keys) {
    const value = record[key];
    if (typeof value === 'string' && value !== '') return value;
  }
  return undefined;
}

/** Replies of the refresh request that say "not now" rather than "no": the tokens stay. */
const TRANSIENT_REFRESH_STATUSES: ReadonlySet<number> = new Set([408, 429]);

/**
 * A renewal the backend itself turned down (a 4xx reply other than a timeout or a rate limit), as
 * opposed to one that could not be had (no reply, a timeout, a server error, 408 or 429).
 */
export function isRenewalRefused(result: RefreshResult): boolean {
  return (
    !result.ok &&
    result.status !== null &&
    result.status >= 400 &&
    result.status < 500 &&
    !TRANSIENT_REFRESH_STATUSES.has(result.status)
  );
}

/**
 * The end of a renewal with retries: a usable token is stored; the login was turned down (or
 * there is no refresh token left); or the backend could not be had and the tokens may work later.
 */
export type RenewalOutcome = 'usable' | 'refused' | 'unavailable';

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** The lifecycle half of `AuthService`; the backend operations it needs come from there. */
export abstract class TokenLifecycle {
  private initialized = false;
  private loggedOutListener: Promise<unknown> | null = null;
  private readonly onAuthChangeCallbacks: AuthChangeCallback[] = [];
  private inflightRefresh: Promise<RefreshResult> | null = null;
  protected readonly client: BackendClient;

  constructor(backendUrl: string, limits: Partial<RequestLimits> = {}) {
    this.client = new BackendClient(backendUrl, limits);
  }

  abstract fetchUserInfo(): Promise<User | null>;
  abstract fetchStyles(): Promise<StyleRecord[]>;

  async initialize(): Promise<AuthState> {
    if (this.initialized) return this.getAuthState();
    // One listener for the page's lifetime, also when a second call overlaps the first.
    this.loggedOutListener ??= onNativeEvent('auth:logged-out', () => void this.notifyAuthChange()).catch(
      (error: unknown) => logger.warn('[AuthService] Could not listen for the tray logout:', error),
    );
    await this.loggedOutListener;
    const state = await this.getAuthState();
    if (state.access_token && !state.user) await this.fetchUserInfo();
    else if (state.access_token && state.user) await this.fetchStyles();
    this.initialized = true;
    return state;
  }

  /** Opens the backend's login page in the browser; a failure to open it is passed on. */
  async startLogin(): Promise<void> {
    try {
      await shell.open(this.client.url('/auth/google?state=desktop'));
    } catch (error) {
      logger.error('[AuthService] Failed to open browser:', error);
      throw error;
    }
  }

  async completeLogin(accessToken: string, refreshToken: string): Promise<LoginResult> {
    if (!accessToken || accessToken.length < MIN_TOKEN_LENGTH) {
      return { success: false, error: 'Access token appears to be invalid or empty' };
    }
    if (!refreshToken || refreshToken.length < MIN_TOKEN_LENGTH) {
      return { success: false, error: 'Refresh token appears to be invalid or empty' };
    }
    try {
      let notRemembered: string | undefined;
      try {
        await nativeCommands.saveTokens(accessToken, refreshToken);
      } catch (error) {
        // A login that cannot be written (a read-only folder or HOME, a directory where the
        // auth file belongs) is in force for this run when the native side holds the pair in
        // memory; the user is told it will not be remembered. One it does not hold is no login.
        const held = await this.getAuthState();
        if (held.access_token !== accessToken || held.refresh_token !== refreshToken) {
          logger.error('[AuthService] Login failed:', error);
          await nativeCommands.logout().catch(() => {});
          return { success: false, error: `The login could not be stored: ${failureText(error)}` };
        }
        notRemembered = failureText(error);
        logger.error('[AuthService] Logged in for this run only; the login could not be stored:', notRemembered);
      }
      const user = await this.fetchUserInfo();
      if (!user) {
        logger.error('[AuthService] Failed to fetch user info from:', this.client.baseUrl);
        // Only a login the backend turned down is cleared by the user fetch. Any other failure
        // (no reply, a server error, a user record it got wrong) leaves tokens that may well be
        // good: the login counts, everything that follows a login learns of it, and the user is
        // fetched again by the next session check (every dictation's start makes one).
        if (!(await this.hasBothTokens())) {
          return { success: false, error: 'Failed to validate tokens. The server rejected your credentials.' };
        }
      }
      await this.fetchStyles();
      void this.notifyAuthChange();
      return notRemembered === undefined ? { success: true } : { success: true, notRemembered };
    } catch (error) {
      logger.error('[AuthService] Login failed:', error);
      return { success: false, error: error instanceof Error ? error.message : 'Unknown error during login' };
    }
  }

  async logout(): Promise<void> {
    try {
      await nativeCommands.logout();
    } catch (error) {
      logger.error('[AuthService] Logout failed:', error);
      return;
    }
    void this.notifyAuthChange();
  }

  /** The stored session; a logged-out state when the native side cannot answer. */
  async getAuthState(): Promise<AuthState> {
    try {
      return await nativeCommands.getAuthState();
    } catch (error) {
      logger.error('[AuthService] Failed to get auth state:', error);
      return { ...LOGGED_OUT, styles: [] };
    }
  }

  async isLoggedIn(): Promise<boolean> {
    try {
      return await nativeCommands.isLoggedIn();
    } catch {
      return false;
    }
  }

  async getTokenExpiry(): Promise<TokenExpiry> {
    const token = (await this.getAuthState()).access_token;
    if (!token) return { ...EXPIRED };
    if (token.split('.').length !== 3) return { ...EXPIRED };
    let expiryMs: number | null;
    try {
      expiryMs = expiryMsOfToken(token);
    } catch (error) {
      logger.error('[AuthService] Error parsing token expiry:', error);
      return { ...EXPIRED };
    }
    if (expiryMs === null) {
      return { expiresAt: null, isExpired: false, isExpiringSoon: false, timeUntilExpiryMs: Infinity };
    }
    const remaining = expiryMs - Date.now();
    return {
      expiresAt: new Date(expiryMs),
      isExpired: remaining <= 0,
      isExpiringSoon: remaining < TOKEN_EXPIRING_SOON_MS,
      timeUntilExpiryMs: Math.max(0, remaining),
    };
  }

  /** True when a usable access token is stored, renewing it first when it is about to expire. */
  async ensureValidToken(): Promise<boolean> {
    const expiry = await this.getTokenExpiry();
    if (expiry.isExpired || expiry.isExpiringSoon) return this.refreshAccessToken();
    return true;
  }

  async refreshAccessToken(): Promise<boolean> {
    return (await this.runRefreshOnce()).ok;
  }

  /**
   * One renewal at a time: every caller during a renewal shares its request and its result.
   * A caller waits for it at most `refreshWaitMs` and then hears "unavailable", while the
   * request itself goes on until its reply or its own, longer limit: its refresh token may
   * already be spent at the backend, so only its reply can keep the login, and no second
   * renewal starts with the same token meanwhile.
   */
  runRefreshOnce(): Promise<RefreshResult> {
    let renewal = this.inflightRefresh;
    if (!renewal) {
      const started = this.renew().finally(() => {
        this.inflightRefresh = null;
      });
      this.inflightRefresh = started;
      renewal = started;
    }
    const waitMs = this.client.limits.refreshWaitMs;
    return new Promise<RefreshResult>((resolve) => {
      const timer = setTimeout(() => {
        logger.error('[AuthService] Token refresh error:', new RequestTimeoutError('/auth/refresh', waitMs));
        resolve({ ok: false, status: null, body: null });
      }, waitMs);
      void renewal.then((result) => {
        clearTimeout(timer);
        resolve(result);
      });
    });
  }

  /** The renewal still running, if any, settled; at once when there is none. */
  private async renewalSettled(): Promise<void> {
    if (this.inflightRefresh) await this.inflightRefresh;
  }

  /**
   * The page gave up on the session: the native side forgets it too, so the tray, the auth
   * file and the page agree. A renewal that is still running is waited for first, since its
   * late reply may bring the session back; then false is the answer and nothing ends.
   */
  async endLostSession(): Promise<boolean> {
    await this.renewalSettled();
    if (await this.isSessionUsable()) return false;
    await this.logout();
    return true;
  }

  private async isSessionUsable(): Promise<boolean> {
    if (!(await this.hasBothTokens())) return false;
    const expiry = await this.getTokenExpiry();
    return !expiry.isExpired && expiry.timeUntilExpiryMs > USABLE_AFTER_FAILED_RENEWAL_MS;
  }

  private async renew(): Promise<RefreshResult> {
    try {
      const sentRefreshToken = (await this.getAuthState()).refresh_token;
      if (!sentRefreshToken) return { ok: false, status: null, body: null };
      const response = await this.client.refresh(sentRefreshToken);
      if (!response.ok) {
        const body = await jsonOrNull(response);
        logger.error('[AuthService] Token refresh failed:', response.status, body);
        return { ok: false, status: response.status, body };
      }
      const reply: unknown = await response.json();
      const record = isRecord(reply) ? reply : {};
      const accessToken = firstText(record, 'access_token', 'accessToken');
      if (!accessToken) {
        logger.error('[AuthService] Token refresh response missing access token');
        return { ok: false, status: response.status, body: reply };
      }
      const refreshToken = firstText(record, 'refresh_token', 'refreshToken') ?? sentRefreshToken;
      await this.keepRenewedPair(accessToken, refreshToken);
      logger.info('[AuthService] Access token renewed');
      await this.notifyAuthChange();
      return { ok: true };
    } catch (error) {
      logger.error('[AuthService] Token refresh error:', error);
      return { ok: false, status: null, body: error };
    }
  }

  /**
   * Hands a renewed pair to the native store. The backend has retired the old refresh token
   * by now, so a pair the native side holds in memory but could not write to its file (a
   * full or read-only folder) is a renewal all the same; the native side writes the
   * failure and saves the file again later.
   */
  private async keepRenewedPair(accessToken: string, refreshToken: string): Promise<void> {
    try {
      await nativeCommands.saveTokens(accessToken, refreshToken);
    } catch (error) {
      const held = await this.getAuthState();
      if (held.access_token !== accessToken || held.refresh_token !== refreshToken) throw error;
      logger.warn('[AuthService] Renewed tokens are kept in memory only for now:', error);
    }
  }

  /**
   * Renews with waits of 1 s, 2 s, … between attempts. Gives up at two 401 replies in a
   * row, and succeeds when the stored token turns out to be usable after all.
   */
  async refreshAccessTokenWithRetry(maxAttempts = 3): Promise<boolean> {
    return (await this.renewWithRetry(maxAttempts)) === 'usable';
  }

  /** The renewal with retries, telling a login the backend turned down from a backend that was not there. */
  async renewWithRetry(maxAttempts = 3): Promise<RenewalOutcome> {
    let consecutiveUnauthorized = 0;
    let last: RefreshResult = { ok: false, status: null, body: null };
    for (let attempt = 1; attempt <= maxAttempts; attempt += 1) {
      last = await this.runRefreshOnce();
      if (last.ok) return 'usable';
      const expiry = await this.getTokenExpiry();
      if (!expiry.isExpired && expiry.timeUntilExpiryMs > USABLE_AFTER_FAILED_RENEWAL_MS) return 'usable';
      if (!(await this.getAuthState()).refresh_token) return 'refused';
      if (last.status === 401) {
        consecutiveUnauthorized += 1;
        if (consecutiveUnauthorized >= 2) return 'refused';
      } else {
        consecutiveUnauthorized = 0;
      }
      if (attempt < maxAttempts) await sleep(1000 * 2 ** (attempt - 1));
    }
    return isRenewalRefused(last) ? 'refused' : 'unavailable';
  }

  async validateSession(): Promise<SessionValidation> {
    try {
      const state = await this.getAuthState();
      if (!state.access_token || !state.refresh_token) return { valid: false, needsLogin: true, refreshed: false };
      let refreshed = false;
      const expiry = await this.getTokenExpiry();
      if (expiry.isExpired || expiry.isExpiringSoon) {
        if (!(await this.refreshAccessToken())) {
          // With both tokens still stored the login prompt waits: they may work later.
          return { valid: false, needsLogin: !(await this.hasBothTokens()), refreshed: false };
        }
        refreshed = true;
      }
      if (await this.fetchUserInfo()) return { valid: true, needsLogin: false, refreshed };
      // A user fetch that failed without logging out (network, server error) keeps the session.
      const kept = await this.hasBothTokens();
      return { valid: kept, needsLogin: !kept, refreshed };
    } catch (error) {
      logger.error('[AuthService] Session validation error:', error);
      return { valid: false, needsLogin: true, refreshed: false };
    }
  }

  private async hasBothTokens(): Promise<boolean> {
    const state = await this.getAuthState();
    return Boolean(state.access_token && state.refresh_token);
  }

  onAuthChange(callback: AuthChangeCallback): () => void {
    this.onAuthChangeCallbacks.push(callback);
    return () => {
      const index = this.onAuthChangeCallbacks.indexOf(callback);
      if (index >= 0) this.onAuthChangeCallbacks.splice(index, 1);
    };
  }

  /** Calls every callback with the fresh state; returns once each was called, not when each is done. */
  async notifyAuthChange(): Promise<void> {
    const state = await this.getAuthState();
    for (const callback of [...this.onAuthChangeCallbacks]) {
      try {
        Promise.resolve(callback(state)).catch((error: unknown) =>
          logger.warn('[AuthService] An auth change callback failed:', error),
        );
      } catch (error) {
        logger.warn('[AuthService] An auth change callback failed:', error);
      }
    }
  }
}
