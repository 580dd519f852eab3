/**
 * What the stand-in received, kept for the tests to read through the control API. Token values are
 * never kept: where a token was presented the record holds its fingerprint and how it was judged.
 *
 * @typedef {{ state: string, fingerprint?: string }} TokenUse
 * @typedef {{ at: number, method: string, path: string, origin: string | null, contentType: string | null,
 *             bearer: TokenUse, body: unknown, status?: number, fault?: boolean, dropped?: boolean }} RequestRecord
 * @typedef {{ at: number, socketId: string, direction: 'in' | 'out', event: string, payload: unknown }} SocketEventRecord
 * @typedef {{ at: number, socketId: string, token: TokenUse, transport: string, disconnectedAt?: number, reason?: string }} ConnectionRecord
 * @typedef {{ at: number, token: TokenUse, message: string, injected?: boolean }} RejectedConnectionRecord
 */

export class Recorder {
  /** @type {RequestRecord[]} */
  requests = [];
  /** @type {ConnectionRecord[]} */
  connections = [];
  /** @type {RejectedConnectionRecord[]} */
  rejectedConnections = [];
  /** @type {SocketEventRecord[]} */
  socketEvents = [];
  /** @type {import('./speech/session.js').SpeechSession[]} */
  sessions = [];

  /**
   * @param {{ enabled: boolean }} options a disabled recorder keeps nothing, so a long run
   *   without the control API does not grow without bound
   */
  constructor({ enabled }) {
    this.enabled = enabled;
  }

  /** @param {RequestRecord} record */
  addRequest(record) {
    if (this.enabled) this.requests.push(record);
  }

  /** @param {ConnectionRecord} record */
  addConnection(record) {
    if (this.enabled) this.connections.push(record);
  }

  /** @param {RejectedConnectionRecord} record */
  addRejectedConnection(record) {
    if (this.enabled) this.rejectedConnections.push(record);
  }

  /** @param {SocketEventRecord} record */
  addSocketEvent(record) {
    if (this.enabled) this.socketEvents.push(record);
  }

  /** @param {import('./speech/session.js').SpeechSession} session */
  addSession(session) {
    if (this.enabled) this.sessions.push(session);
  }

  /** @param {string} id */
  findSession(id) {
    return this.sessions.find((session) => session.id === id);
  }

  clear() {
    this.requests = [];
    this.connections = [];
    this.rejectedConnections = [];
    this.socketEvents = [];
    this.sessions = [];
  }

  toJSON() {
    return {
      requests: this.requests,
      connections: this.connections,
      rejectedConnections: this.rejectedConnections,
      socketEvents: this.socketEvents,
      sessions: this.sessions.map((session) => session.summary()),
    };
  }
}
