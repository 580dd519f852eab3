// Opens the backend's sign-in page in the default browser. Rejects when the browser cannot
// be opened.
import { shell } from '../../bridge/platform';
import { BACKEND_URL } from '../../platform/constants';
import { logger } from '../../platform/logger';

export async function openLoginPage(): Promise<void> {
  try {
    await shell.open(`${BACKEND_URL}/auth/google?state=desktop`);
  } catch (error) {
    logger.error('[AuthService] Failed to open browser:', error);
    throw error;
  }
}
