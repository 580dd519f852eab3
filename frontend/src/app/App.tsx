// A minimal root until the full one (dialogs, login links) takes its place: it keeps the session
// alive and runs the dictation with its overlay.
import { useCallback, useEffect, useState } from 'react';
import { requestLogin } from '../bridge/platform';
import { useDictationController } from '../dictation/useDictationController';
import { getHotkeyLabel } from '../hotkey/hotkey';
import { logger } from '../platform/logger';
import { authService } from '../session/authService';
import { useSessionKeepAlive } from '../session/useSessionKeepAlive';
import { useSettings } from '../settings/useSettings';
import { Overlay } from '../views/overlay/Overlay';

export function App() {
  // First, so that its hotkey and listeners are set up before the root's own.
  const dictation = useDictationController();
  const { settings } = useSettings();
  const [loggedIn, setLoggedIn] = useState(false);

  // Created once, so the keep-alive never restarts its timers because of them.
  const handleSessionInvalid = useCallback(async () => {
    if (await authService.refreshAccessTokenWithRetry(3)) {
      await authService.fetchUserInfo();
      return;
    }
    await requestLogin().catch((error: unknown) => logger.warn('[App] Could not ask for a login:', error));
  }, []);
  const handleSessionRefreshed = useCallback(() => {}, []);
  useSessionKeepAlive(handleSessionInvalid, handleSessionRefreshed);

  useEffect(() => {
    void authService.getAuthState().then((state) => setLoggedIn(Boolean(state.access_token && state.refresh_token)));
    return authService.onAuthChange((state) => setLoggedIn(Boolean(state.access_token && state.refresh_token)));
  }, []);

  return (
    <Overlay
      {...dictation}
      selectedStyle={null}
      loggedIn={loggedIn}
      isLoginOpen={false}
      hotkeyLabel={getHotkeyLabel(settings.hotkey)}
      theme={settings.theme}
      visualizerStyle={settings.visualizerStyle}
    />
  );
}
