// The microphone's PCM travels from native code as base64 text ("audio-data"): a string is
// the cheapest value to carry into the page, and decoding it costs far less than reading a
// list of numbers, one per byte.

/** The bytes of an "audio-data" payload; null for a payload that is not base64 text. */
export function pcmBytes(payload: unknown): Uint8Array | null {
  if (typeof payload !== 'string') return null;
  let binary: string;
  try {
    binary = atob(payload);
  } catch {
    return null;
  }
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
