/** An "audio-data" payload as native code sends it: the bytes as base64 text. */
export function audioPayload(bytes: readonly number[]): string {
  return btoa(String.fromCharCode(...bytes));
}
