// The about dialog's two links, opened in the user's default browser. A link that cannot be
// opened is only logged: the dialog stays as it is.
import { shell } from '../../bridge/platform';
import { logger } from '../../platform/logger';
import { REPOSITORY_URL, WEBSITE_URL } from '../branding';

export async function openWebsite(): Promise<void> {
  try {
    await shell.open(WEBSITE_URL);
  } catch (error) {
    logger.error('[AboutDialog] Failed to open website:', error);
  }
}

export async function openRepository(): Promise<void> {
  try {
    await shell.open(REPOSITORY_URL);
  } catch (error) {
    logger.error('[AboutDialog] Failed to open GitHub:', error);
  }
}
