// Keeps the login alive while the program sits in the tray: a check shortly after start,
// every five minutes and whenever the page becomes visible renews the access token before
// it runs out or after the computer slept, and validates the session with the backend
// after half an hour without input in the page. What a lost session means is the
// caller's business, through its two callbacks.
import { useCallback, useEffect, useRef } from 'react';
import { logger } from '../platform/logger';
import { authService, TOKEN_EXPIRING_SOON_MS } from './authService';
import { expiryMsOfToken } from './jwt';

export const SESSION_CHECK_INTERVAL_MS = 300_000;
/** A token closer to its end than this is renewed: the session service's own threshold. */
export const SESSION_REFRESH_THRESHOLD_MS = TOKEN_EXPIRING_SOON_MS;
export const IDLE_THRESHOLD_MS = 1_800_000;
/** More time than two check periods between two checks means the computer was asleep. */
export const WAKE_THRESHOLD_MS = 2 * SESSION_CHECK_INTERVAL_MS;
export const FIRST_CHECK_DELAY_MS = 1000;
const VISIBLE_CHECK_DELAY_MS = 500;
const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'click'] as const;

/** The token's expiry in milliseconds since 1970, or null when it cannot be read or has none. */
export function parseTokenExpiry(accessToken: string): number | null {
  try {
    return expiryMsOfToken(accessToken);
  } catch {
    return null;
  }
}

export interface SessionKeepAlive {
  checkAndRefreshSession: () => Promise<void>;
  updateActivity: () => void;
  isIdle: () => boolean;
}

export function useSessionKeepAlive(
  onSessionInvalid?: () => unknown,
  onSessionRefreshed?: () => unknown,
): SessionKeepAlive {
  const lastActivityRef = useRef(Date.now());
  const lastCheckRef = useRef(Date.now());
  const checkIntervalRef = useRef<ReturnType<typeof setInterval> | null>(null);
  const isCheckingRef = useRef(false);

  const updateActivity = useCallback(() => {
    lastActivityRef.current = Date.now();
  }, []);

  const isIdle = useCallback(() => Date.now() - lastActivityRef.current > IDLE_THRESHOLD_MS, []);

  const checkAndRefreshSession = useCallback(async () => {
    // A trigger during a check is dropped, not queued.
    if (isCheckingRef.current) return;
    isCheckingRef.current = true;
    try {
      const now = Date.now();
      const wake = now - lastCheckRef.current > WAKE_THRESHOLD_MS;
      lastCheckRef.current = now;

      const state = await authService.getAuthState();
      if (!state.access_token || !state.refresh_token) return;
      const expiry = parseTokenExpiry(state.access_token);
      if (expiry === null) return;

      const remaining = expiry - now;
      if (remaining < SESSION_REFRESH_THRESHOLD_MS || wake) {
        logger.info('[SessionManager] Renewing the access token', { remainingMs: remaining, wake });
        // After a sleep the network may still be coming back: give it a few tries.
        const renewed = wake
          ? await authService.refreshAccessTokenWithRetry(3)
          : await authService.refreshAccessToken();
        if (renewed) {
          void onSessionRefreshed?.();
          updateActivity();
        } else if (remaining <= 0) {
          logger.error('[SessionManager] Token expired and refresh failed');
          void onSessionInvalid?.();
        }
      }

      if (isIdle() && !wake) {
        const validation = await authService.validateSession();
        if (!validation.valid && validation.needsLogin) void onSessionInvalid?.();
        else updateActivity();
      }
    } catch (error) {
      logger.error('[SessionManager] Error during session check:', error);
    } finally {
      isCheckingRef.current = false;
    }
  }, [onSessionInvalid, onSessionRefreshed, updateActivity, isIdle]);

  useEffect(() => {
    const check = () => void checkAndRefreshSession();
    checkIntervalRef.current = setInterval(check, SESSION_CHECK_INTERVAL_MS);
    // One-off checks are left to run even if the hook goes away meanwhile.
    setTimeout(check, FIRST_CHECK_DELAY_MS);

    const handleVisibilityChange = () => {
      if (document.visibilityState === 'visible') setTimeout(check, VISIBLE_CHECK_DELAY_MS);
    };
    const handleWindowFocus = () => updateActivity();
    const handleUserActivity = () => updateActivity();
    document.addEventListener('visibilitychange', handleVisibilityChange);
    window.addEventListener('focus', handleWindowFocus);
    for (const event of ACTIVITY_EVENTS) window.addEventListener(event, handleUserActivity, { passive: true });

    return () => {
      if (checkIntervalRef.current !== null) clearInterval(checkIntervalRef.current);
      checkIntervalRef.current = null;
      document.removeEventListener('visibilitychange', handleVisibilityChange);
      window.removeEventListener('focus', handleWindowFocus);
      for (const event of ACTIVITY_EVENTS) window.removeEventListener(event, handleUserActivity);
    };
  }, [checkAndRefreshSession, updateActivity]);

  return { checkAndRefreshSession, updateActivity, isIdle };
}
