// The product's visible names, marks and the maker's addresses, in one place, so every view
// says the same thing.

/** The product word: the overlay footer, the login dialog and the settings hints. */
export const PRODUCT_WORD = 'Quillmarch';

/** The full product name: the about dialog's title and the page title. */
export const PRODUCT_NAME = 'Quillmarch Tide';

/** The letter on the about dialog's badge. */
export const PRODUCT_INITIAL = PRODUCT_WORD.charAt(0);

/** The maker's site, as the overlay footer names it. */
export const SITE_NAME = 'quillmarch.app';

/** The version shown to the user: the project's own, fixed when the page is built. */
export const APP_VERSION: string = __APP_VERSION__;

export const PRODUCT_DESCRIPTION =
  'Voice-to-text dictation with AI-powered styling. Press your hotkey anywhere to start dictating.';

/** The maker's web site and source repository, opened in the user's browser. */
export const WEBSITE_URL = `https://${SITE_NAME}`;
export const REPOSITORY_URL = 'https://github.com/quillmarch/quillmarch-tide';

/** The rights line, for the year the caller reads from the clock. */
export function rightsLine(year: number): string {
  return `\u00a9 ${year} ${PRODUCT_WORD}. All rights reserved.`;
}

/** The maker's web app, where the user manages documents and knowledge stores. */
export const WEB_APP_URL = 'https://app.quillmarch.app';
