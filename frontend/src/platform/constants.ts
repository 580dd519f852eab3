// Build constants, fixed when the page is built.
import { logger } from './logger';

// The backend's base URL, without a trailing "/": every backend request, the login page
// and the speech connection append a path to it.
export const BACKEND_URL: string = __BACKEND_URL__;

// Flags kept for parity with the other builds of the product; nothing depends on them.
export const USE_LOCAL_BACKEND = false;
export const FORCE_PRODUCTION_MODE = true;

logger.info('[Frontend] Build flags:', { USE_LOCAL_BACKEND, FORCE_PRODUCTION_MODE, BACKEND_URL });
