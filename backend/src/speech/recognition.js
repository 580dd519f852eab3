/**
 * The stand-in's "recognition": it hears only whether a stretch of audio is quiet, a low tone or a
 * high one. Each stretch of `wordMs` becomes one word, numbered within its session so that two
 * alike stretches stay two words: "low1 low2 high3". The pitch is read from the zero crossings,
 * which is enough for the pure tones the tests play.
 */

/** Samples whose peak stays below this (of 32767) count as quiet. */
const QUIET_PEAK = 1000;
/** Tones below this many hertz are low, the others high. */
const HIGH_FROM_HZ = 600;
const SAMPLE_RATE = 16000;

/**
 * What one stretch of 16 kHz mono 16-bit little-endian PCM sounds like.
 * @param {Buffer} pcm
 * @returns {'quiet' | 'low' | 'high'}
 */
export function soundOf(pcm) {
  const count = Math.floor(pcm.length / 2);
  let peak = 0;
  let crossings = 0;
  let previous = 0;
  for (let i = 0; i < count; i += 1) {
    const sample = pcm.readInt16LE(i * 2);
    peak = Math.max(peak, Math.abs(sample));
    if (i > 0 && (previous < 0) !== (sample < 0)) crossings += 1;
    previous = sample;
  }
  if (peak < QUIET_PEAK || count === 0) return 'quiet';
  const hertz = crossings / 2 / (count / SAMPLE_RATE);
  return hertz < HIGH_FROM_HZ ? 'low' : 'high';
}

/** Cuts a session's audio into stretches of `wordMs` and names each one as it completes. */
export class Recogniser {
  #bytesPerWord;
  /** @type {Buffer[]} */
  #pending = [];
  #pendingBytes = 0;
  #words = 0;

  /** @param {number} wordMs */
  constructor(wordMs) {
    this.#bytesPerWord = Math.round(wordMs * 32) & ~1;
  }

  /**
   * @param {Buffer} packet
   * @returns {string[]} the words of the stretches this packet completed
   */
  add(packet) {
    this.#pending.push(packet);
    this.#pendingBytes += packet.length;
    /** @type {string[]} */
    const words = [];
    while (this.#pendingBytes >= this.#bytesPerWord) {
      const all = Buffer.concat(this.#pending);
      const stretch = all.subarray(0, this.#bytesPerWord);
      const rest = all.subarray(this.#bytesPerWord);
      this.#pending = rest.length > 0 ? [rest] : [];
      this.#pendingBytes = rest.length;
      this.#words += 1;
      words.push(`${soundOf(stretch)}${this.#words}`);
    }
    return words;
  }
}
