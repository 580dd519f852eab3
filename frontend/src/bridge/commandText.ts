// Text as the native side can take it. JavaScript strings may hold halves of a UTF-16
// pair without the other half (a transcript cut in the middle of an emoji); the native
// side reads arguments as UTF-8 and refuses the whole command for one such half.

const SURROGATES = /[\uD800-\uDBFF][\uDC00-\uDFFF]|[\uD800-\uDFFF]/g;

/** The text with every unpaired surrogate replaced by U+FFFD; pairs stay as they are. */
export function wellFormed(text: string): string {
  return text.replace(SURROGATES, (unit) => (unit.length === 2 ? unit : '\uFFFD'));
}

/** The text without NUL characters, which would end it early on the native side. */
export function withoutNul(text: string): string {
  return text.replaceAll('\0', '');
}
