// The audio of a dictation that no final transcript has confirmed yet. A connection can die
// without a word (a stalled Wi-Fi, a sleeping VPN) while packets still go into it: until the
// backend answers with a final, what was sent may have been lost, so it is kept and sent again
// into the next speech session.

/** 16 kHz mono 16-bit PCM. */
const BYTES_PER_MS = 32;

/** How much unconfirmed audio is kept at most; the oldest goes first beyond it. */
export const UNHEARD_AUDIO_LIMIT_MS = 5 * 60_000;

/** A packet whose loudest sample reaches this (of 32767, about -40 dBFS) carries sound, not silence. */
const SOUND_PEAK = 330;

/** True when the 16-bit little-endian PCM packet holds a sample at or above the sound threshold. */
export function carriesSound(packet: Uint8Array): boolean {
  const view = new DataView(packet.buffer, packet.byteOffset, packet.byteLength);
  for (let at = 0; at + 1 < packet.byteLength; at += 2) {
    if (Math.abs(view.getInt16(at, true)) >= SOUND_PEAK) return true;
  }
  return false;
}

interface Packet {
  bytes: Uint8Array;
  sound: boolean;
  /** When it went into the current session; null while it waits to be sent. */
  sentAt: number | null;
}

export class UnheardAudio {
  readonly #limitBytes: number;
  #packets: Packet[] = [];
  #bytes = 0;
  /** How many of the packets, from the first, went into the current speech session. */
  #sent = 0;
  /** Audio dropped by the bound during this dictation, in milliseconds. */
  droppedMs = 0;

  constructor(limitMs = UNHEARD_AUDIO_LIMIT_MS) {
    this.#limitBytes = limitMs * BYTES_PER_MS;
  }

  add(bytes: Uint8Array, sound: boolean): void {
    this.#packets.push({ bytes, sound, sentAt: null });
    this.#bytes += bytes.byteLength;
    while (this.#bytes > this.#limitBytes && this.#packets.length > 1) {
      const oldest = this.#packets.shift() as Packet;
      this.#bytes -= oldest.bytes.byteLength;
      this.droppedMs += oldest.bytes.byteLength / BYTES_PER_MS;
      if (this.#sent > 0) this.#sent -= 1;
    }
  }

  /** The packets not sent into the current session yet, in order; they count as sent at `now`. */
  takeUnsent(now: number): Uint8Array[] {
    const unsent = this.#packets.slice(this.#sent);
    for (const packet of unsent) packet.sentAt = now;
    this.#sent = this.#packets.length;
    return unsent.map(({ bytes }) => bytes);
  }

  /**
   * A final transcript came: the backend had heard what was sent up to `sentUpTo` (its arrival
   * less a round trip; what was sent later may still be on its way and is kept).
   */
  confirmSent(sentUpTo: number): void {
    let heard = 0;
    while (heard < this.#sent && (this.#packets[heard].sentAt ?? Infinity) <= sentUpTo) heard += 1;
    for (const { bytes } of this.#packets.slice(0, heard)) this.#bytes -= bytes.byteLength;
    this.#packets = this.#packets.slice(heard);
    this.#sent -= heard;
  }

  /** A new speech session knows nothing of the old one: everything kept goes into it again. */
  resendAll(): void {
    this.#sent = 0;
    for (const packet of this.#packets) packet.sentAt = null;
  }

  /** Some packet went into the current session. */
  get anySent(): boolean {
    return this.#sent > 0;
  }

  /** Some kept audio carries sound: words may be in it that no transcript holds. */
  holdsSound(): boolean {
    return this.#packets.some(({ sound }) => sound);
  }

  get keptMs(): number {
    return this.#bytes / BYTES_PER_MS;
  }

  clear(): void {
    this.#packets = [];
    this.#bytes = 0;
    this.#sent = 0;
    this.droppedMs = 0;
  }
}
