// A minimal root until the full one (overlay, dialogs, login links) takes its place: it
// only keeps the session alive, with the two callbacks the full root will pass as well.
import { useCallback } from 'react';
import { requestLogin } from '../bridge/platform';
import { logger } from '../platform/logger';
import { authService } from '../session/authService';
import { useSessionKeepAlive } from '../session/useSessionKeepAlive';

export function App() {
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

  return <main className="app" aria-label="Quillmarch Tide" />;
}
