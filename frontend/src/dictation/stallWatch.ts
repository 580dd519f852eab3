// Tells a speech connection that has gone quiet while the user speaks. A dead network does not
// always close the socket: writes vanish into it, and the Socket.IO client notices only at its
// ping timeout, up to 45 s later. The backend answers speech within a second or two, so sound
// that it has not answered for STALL_AFTER_MS means the connection is not carrying.

/** Sound unanswered this long marks the connection stalled; the user is told about 5 to 6 s in. */
export const STALL_AFTER_MS = 5000;

export class StallWatch {
  /** When the oldest sound not answered since the backend last spoke was captured. */
  #unansweredSince: number | null = null;

  /** The backend sent something: it is alive. */
  heard(): void {
    this.#unansweredSince = null;
  }

  /** Sound was captured that the backend has not answered since. */
  awaitsAnswer(): boolean {
    return this.#unansweredSince !== null;
  }

  /** A packet was captured; answers whether the connection counts as stalled now. */
  captured(sound: boolean, now: number): boolean {
    if (sound && this.#unansweredSince === null) this.#unansweredSince = now;
    return this.#unansweredSince !== null && now - this.#unansweredSince >= STALL_AFTER_MS;
  }
}
