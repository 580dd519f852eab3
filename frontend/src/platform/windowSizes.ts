// Sizes of window "main", in logical pixels, for what it shows.

/** The overlay while dictating, and the window's size after a dialog or a login ends. */
export const OVERLAY_SIZE = { width: 360, height: 150 } as const;

/** The login dialog; the native login dialog command sets the same. */
export const LOGIN_DIALOG_SIZE = { width: 420, height: 650 } as const;
