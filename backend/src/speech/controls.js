/**
 * What tests can do to the speech namespace beyond its script: slow down or refuse handshakes
 * whatever the token, send any event to a live connection, and end a connection the way a server
 * or a network would.
 *
 * @typedef {{ message: string, remaining: number | null }} HandshakeRefusal
 * @typedef {'close' | 'cut'} DisconnectMode
 * @typedef {{
 *   send: (event: string, payload: unknown) => void,
 *   close: () => void,
 *   cut: () => void,
 * }} LiveConnection
 */

export class SpeechControls {
  handshakeDelayMs = 0;
  /** @type {HandshakeRefusal | null} */
  refusal = null;
  /** @type {Map<string, LiveConnection>} */
  #live = new Map();

  /** Forgets the handshake settings; live connections stay as they are. */
  reset() {
    this.handshakeDelayMs = 0;
    this.refusal = null;
  }

  /**
   * The injected refusal for the next handshake, or null to judge it by its token.
   * @returns {string | null}
   */
  takeRefusal() {
    const refusal = this.refusal;
    if (!refusal) return null;
    if (refusal.remaining !== null) {
      refusal.remaining -= 1;
      if (refusal.remaining <= 0) this.refusal = null;
    }
    return refusal.message;
  }

  /**
   * @param {string} socketId
   * @param {LiveConnection} connection
   */
  add(socketId, connection) {
    this.#live.set(socketId, connection);
  }

  /** @param {string} socketId */
  remove(socketId) {
    this.#live.delete(socketId);
  }

  liveSocketIds() {
    return [...this.#live.keys()];
  }

  /**
   * The live connections a request names: one by its socket id, or all of them.
   * @param {string | undefined} socketId
   * @returns {LiveConnection[] | null} null when the named socket is not live
   */
  select(socketId) {
    if (socketId === undefined) return [...this.#live.values()];
    const connection = this.#live.get(socketId);
    return connection ? [connection] : null;
  }

  view() {
    return { handshakeDelayMs: this.handshakeDelayMs, refusal: this.refusal, liveSockets: this.liveSocketIds() };
  }
}
