// The login dialog's browser sign-in: opens the sign-in page, waits for the login link and
// gives up after two minutes. The tokens themselves are taken by the root component; this
// only ends the wait and shows what went wrong.
import { useCallback, useEffect, useRef, useState } from 'react';
import { onNativeEvent, type UnlistenFn } from '../../bridge/platform';
import type { DeepLinkPayload } from '../../bridge/types';
import { authService } from '../../session/authService';
import { isLoginCallback, readLoginLink } from '../../session/loginLink';

export const LOGIN_TIMEOUT_MS = 120_000;
export const LOGIN_TIMED_OUT = 'Login timed out. Please try again.';
export const BROWSER_NOT_OPENED = 'Unable to open browser for login. Please try again.';

export interface BrowserLogin {
  errorMessage: string;
  isOpening: boolean;
  isWaiting: boolean;
  handleSignIn: () => Promise<void>;
  clearLoginWait: () => void;
}

export function useBrowserLogin(isOpen: boolean): BrowserLogin {
  const [errorMessage, setErrorMessage] = useState('');
  const [isOpening, setIsOpening] = useState(false);
  const [isWaiting, setIsWaiting] = useState(false);
  const timeoutRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const unlistenRef = useRef<UnlistenFn | null>(null);
  // Each sign-in is one attempt; ending a wait starts a new one, so a subscription or a
  // browser start that completes after the wait was ended (by a link, a close or the
  // timeout) is dropped instead of reviving a wait nobody sees.
  const attemptRef = useRef(0);

  const dropWait = useCallback(() => {
    attemptRef.current += 1;
    if (timeoutRef.current !== null) {
      clearTimeout(timeoutRef.current);
      timeoutRef.current = null;
    }
    const unlisten = unlistenRef.current;
    unlistenRef.current = null;
    if (unlisten) void unlisten().catch(() => {});
  }, []);

  const clearLoginWait = useCallback(() => {
    dropWait();
    setIsWaiting(false);
  }, [dropWait]);

  const handleLink = useCallback(
    (payload: DeepLinkPayload) => {
      for (const url of payload.urls) {
        if (!isLoginCallback(url)) continue;
        let link;
        try {
          link = readLoginLink(url);
        } catch {
          continue;
        }
        setIsOpening(false);
        clearLoginWait();
        if (link.kind === 'error') {
          setErrorMessage(link.description !== '' ? link.description : `OAuth error: ${link.error}`);
          return;
        }
      }
    },
    [clearLoginWait],
  );

  const handleSignIn = useCallback(async () => {
    attemptRef.current += 1;
    const attempt = attemptRef.current;
    setErrorMessage('');
    setIsOpening(true);
    try {
      const unlisten = await onNativeEvent('deep-link-received', handleLink);
      if (attempt !== attemptRef.current) {
        void unlisten().catch(() => {});
        return;
      }
      unlistenRef.current = unlisten;
      await authService.startLogin();
      if (attempt !== attemptRef.current) return;
      setIsOpening(false);
      setIsWaiting(true);
      timeoutRef.current = setTimeout(() => {
        setErrorMessage(LOGIN_TIMED_OUT);
        clearLoginWait();
      }, LOGIN_TIMEOUT_MS);
    } catch {
      if (attempt !== attemptRef.current) return;
      setErrorMessage(BROWSER_NOT_OPENED);
      setIsOpening(false);
      clearLoginWait();
    }
  }, [clearLoginWait, handleLink]);

  // Whoever closed the dialog, it opens fresh the next time.
  useEffect(() => {
    if (isOpen) return;
    clearLoginWait();
    setErrorMessage('');
    setIsOpening(false);
  }, [isOpen, clearLoginWait]);

  useEffect(() => dropWait, [dropWait]);

  return { errorMessage, isOpening, isWaiting, handleSignIn, clearLoginWait };
}
