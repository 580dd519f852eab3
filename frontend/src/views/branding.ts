// The product's visible names, in one place.

/** The product word, as the overlay footer shows it. */
export const PRODUCT_WORD = 'Quillmarch';

/** The maker's site, as the overlay footer names it. */
export const SITE_NAME = 'quillmarch.app';
