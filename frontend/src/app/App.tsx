import { useCallback, useEffect, useRef, useState } from 'react';
import { mainWindow, onNativeEvent, requestLogin, type UnlistenFn } from '../bridge/platform';
import type { AuthState, DeepLinkPayload, Style } from '../bridge/types';
import { useDictationController } from '../dictation/useDictationController';
import { getHotkeyLabel } from '../hotkey/hotkey';
import { logger } from '../platform/logger';
import { LOGIN_DIALOG_SIZE, OVERLAY_SIZE } from '../platform/windowSizes';
import { authService } from '../session/authService';
import { isLoginCallback, readLoginLink } from '../session/loginLink';
import { useSessionKeepAlive } from '../session/useSessionKeepAlive';
import { useSettings } from '../settings/useSettings';
import { AboutDialog } from '../views/about/AboutDialog';
import { useStoredAudioDevice } from '../settings/storedAudioDevice';
import { LoginDialog } from '../views/login/LoginDialog';
import { Overlay } from '../views/overlay/Overlay';
import { SettingsDialog } from '../views/settings/SettingsDialog';
import { ViewBoundary } from '../views/ViewBoundary';
import { loginLinkInbox } from './loginLinkInbox';

/** Both tokens are stored: the page counts the user as logged in. */
export function hasTokens(state: AuthState): boolean {
  return Boolean(state.access_token) && Boolean(state.refresh_token);
}

function askForLogin(): void {
  requestLogin().catch((error: unknown) => logger.error('[App] Failed to ask for a login:', error));
}

async function placeForLoginDialog(): Promise<void> {
  await mainWindow.setSize(LOGIN_DIALOG_SIZE.width, LOGIN_DIALOG_SIZE.height);
  await mainWindow.center();
  await mainWindow.show();
  await mainWindow.setFocus();
}

/** Completes a login from the links of one "deep-link-received" event. */
export const NOT_REMEMBERED_PREFIX =
  'Logged in for this session only: the login cannot be stored, so it will not be remembered after the program ends. ';

async function completeLoginFrom(
  payload: DeepLinkPayload,
  onLoggedIn: (notRemembered: string | undefined) => Promise<void>,
  onFailed: (error: string) => void,
): Promise<void> {
  for (const url of payload.urls) {
    if (!isLoginCallback(url)) continue;
    try {
      const link = readLoginLink(url);
      if (link.kind === 'error') {
        logger.error('[App] OAuth error:', link.error, link.description);
        return;
      }
      if (link.kind === 'missing-tokens') {
        logger.error('[App] Deep link missing tokens');
        continue;
      }
      const result = await authService.completeLogin(link.accessToken, link.refreshToken);
      if (result.success) {
        await onLoggedIn(result.notRemembered);
      } else {
        logger.error('[App] Login failed after receiving tokens:', result.error);
        onFailed(result.error);
      }
    } catch (error) {
      logger.error('[App] Error processing deep link:', error);
    }
  }
}

export function App() {
  // The dictation controller comes first, so that its hotkey and listeners are set up before
  // App's own; then the settings, which the overlay reads.
  const dictation = useDictationController();
  const { settings } = useSettings();

  const [selectedStyle, setSelectedStyle] = useState<Style | null>(null);
  const [isLoginOpen, setIsLoginOpen] = useState(false);
  const [isSettingsOpen, setIsSettingsOpen] = useState(false);
  const [isAboutOpen, setIsAboutOpen] = useState(false);
  const [loggedIn, setLoggedIn] = useState(false);
  // Why the last login link did not log the user in, for the login dialog.
  const [loginFailure, setLoginFailure] = useState('');
  // The native side could not read the login it had stored, so the dialog says why it asks.
  const [storedLoginUnreadable, setStoredLoginUnreadable] = useState(false);
  const startupCheckStarted = useRef(false);

  // A dialog that closes reads whether a dictation runs at that moment.
  const isListeningRef = useRef(dictation.isListening);
  isListeningRef.current = dictation.isListening;
  // A login completes after its link arrived, which can be after the user opened another dialog
  // from the tray: the completion leaves that dialog on screen. The tray's events mark it at
  // once, before the next render.
  const otherDialogOpenRef = useRef(false);
  otherDialogOpenRef.current = isSettingsOpen || isAboutOpen;

  // Created once: the keep-alive sets its timers up again whenever its callbacks change.
  const { endForLostLogin } = dictation;
  const handleSessionInvalid = useCallback(async () => {
    if (await authService.refreshAccessTokenWithRetry(3)) {
      setLoggedIn(hasTokens(await authService.getAuthState()));
      await authService.fetchUserInfo();
      return;
    }
    // The native side forgets the session too, so the tray and the auth file agree with the
    // page; a renewal still waiting for its reply may bring the session back instead.
    if (!(await authService.endLostSession())) {
      setLoggedIn(hasTokens(await authService.getAuthState()));
      return;
    }
    // The microphone and the overlay go first: the login dialog must not show over a dictation.
    await endForLostLogin();
    setLoggedIn(false);
    askForLogin();
  }, [endForLostLogin]);
  const handleSessionRefreshed = useCallback(async () => {
    setLoggedIn(hasTokens(await authService.getAuthState()));
  }, []);
  useSessionKeepAlive(handleSessionInvalid, handleSessionRefreshed);
  // The microphone chosen in the settings is in force from the start.
  useStoredAudioDevice();

  useEffect(() => {
    // Once per page, also when development mode mounts the component twice.
    if (!startupCheckStarted.current) {
      startupCheckStarted.current = true;
      void (async () => {
        await authService.initialize();
        const validation = await authService.validateSession();
        if (!validation.valid && validation.needsLogin) {
          setLoggedIn(false);
          askForLogin();
          return;
        }
        setLoggedIn(hasTokens(await authService.getAuthState()));
        setSelectedStyle(await authService.getSelectedStyle());
      })();
    }

    const removeAuthChange = authService.onAuthChange(async (state) => {
      setSelectedStyle(await authService.getSelectedStyle());
      setLoggedIn(hasTokens(state));
    });

    const subscriptions: Promise<UnlistenFn | null>[] = [
      onNativeEvent('style:changed', async () => setSelectedStyle(await authService.getSelectedStyle())),
      onNativeEvent('auth:show-login-dialog', async () => {
        console.log('[App] Show login dialog event received');
        try {
          await placeForLoginDialog();
        } catch (error) {
          logger.error('[App] Failed to place the window for the login dialog:', error);
        }
        setLoginFailure('');
        setStoredLoginUnreadable((await authService.getAuthState()).stored_login_unreadable === true);
        setIsLoginOpen(true);
      }),
      onNativeEvent('settings:open-requested', () => {
        console.log('[App] Show settings dialog event received');
        otherDialogOpenRef.current = true;
        setIsSettingsOpen(true);
      }),
      onNativeEvent('about:open-requested', () => {
        console.log('[App] Show about dialog event received');
        otherDialogOpenRef.current = true;
        setIsAboutOpen(true);
      }),
    ].map((subscription) =>
      subscription.catch((error: unknown) => {
        logger.error('[App] Failed to listen for an event:', error);
        return null;
      }),
    );

    // Login links come through the inbox the page script opened before this first render.
    const releaseLoginLinks = loginLinkInbox.take((payload) => {
      void completeLoginFrom(
        payload,
        async (notRemembered) => {
          const state = await authService.getAuthState();
          setLoggedIn(hasTokens(state));
          setStoredLoginUnreadable(state.stored_login_unreadable === true);
          setSelectedStyle(await authService.getSelectedStyle());
          if (notRemembered !== undefined) {
            // The dialog stays to say it: the next start asks for a login again.
            setLoginFailure(`${NOT_REMEMBERED_PREFIX}${notRemembered}`);
            await placeForLoginDialog().catch((error: unknown) =>
              logger.error('[App] Failed to place the window for the login dialog:', error),
            );
            setIsLoginOpen(true);
            return;
          }
          setLoginFailure('');
          setIsLoginOpen(false);
          if (otherDialogOpenRef.current) return;
          await mainWindow.setSize(OVERLAY_SIZE.width, OVERLAY_SIZE.height);
          await mainWindow.hide();
        },
        setLoginFailure,
      );
    });

    return () => {
      removeAuthChange();
      releaseLoginLinks();
      for (const subscription of subscriptions) void subscription.then((unlisten) => unlisten?.());
    };
  }, []);

  const closeDialog = useCallback(async (setOpen: (open: boolean) => void) => {
    setOpen(false);
    try {
      await mainWindow.setSize(OVERLAY_SIZE.width, OVERLAY_SIZE.height);
      if (!isListeningRef.current) await mainWindow.hide();
    } catch (error) {
      logger.error('[App] Failed to return the window to overlay size:', error);
    }
  }, []);
  const closeLoginDialog = useCallback(() => {
    setLoginFailure('');
    void closeDialog(setIsLoginOpen);
  }, [closeDialog]);
  const closeSettingsDialog = useCallback(() => void closeDialog(setIsSettingsOpen), [closeDialog]);
  const closeAboutDialog = useCallback(() => void closeDialog(setIsAboutOpen), [closeDialog]);

  // An overlay that cannot be drawn leaves no blank window on screen; the dictation goes on.
  const anyDialogOpen = isLoginOpen || isSettingsOpen || isAboutOpen;
  const anyDialogOpenRef = useRef(anyDialogOpen);
  anyDialogOpenRef.current = anyDialogOpen;
  const { holdStarts } = dictation;
  useEffect(() => holdStarts(anyDialogOpen), [holdStarts, anyDialogOpen]);
  const closeOverlay = useCallback(() => {
    if (anyDialogOpenRef.current) return;
    mainWindow.hide().catch((error: unknown) => logger.error('[App] Failed to hide the window:', error));
  }, []);

  return (
    <>
      <ViewBoundary view="overlay" onFault={closeOverlay} resetKey={dictation.isListening}>
        <Overlay
          {...dictation}
          selectedStyle={selectedStyle}
          loggedIn={loggedIn}
          isLoginOpen={isLoginOpen}
          hotkeyLabel={getHotkeyLabel(settings.hotkey)}
          theme={settings.theme}
          visualizerStyle={settings.visualizerStyle}
          underDialog={anyDialogOpen}
        />
      </ViewBoundary>
      <ViewBoundary view="login dialog" onFault={closeLoginDialog} resetKey={isLoginOpen}>
        <LoginDialog
          isOpen={isLoginOpen}
          onClose={closeLoginDialog}
          completionError={loginFailure}
          storedLoginUnreadable={storedLoginUnreadable}
        />
      </ViewBoundary>
      <ViewBoundary view="settings dialog" onFault={closeSettingsDialog} resetKey={isSettingsOpen}>
        <SettingsDialog isOpen={isSettingsOpen} onClose={closeSettingsDialog} />
      </ViewBoundary>
      <ViewBoundary view="about dialog" onFault={closeAboutDialog} resetKey={isAboutOpen}>
        <AboutDialog isOpen={isAboutOpen} onClose={closeAboutDialog} />
      </ViewBoundary>
    </>
  );
}
