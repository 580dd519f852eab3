// A stand-in for the Socket.IO client socket of the speech connection: it records what the
// page emits, and a test plays the backend's side (accept, refuse, send, drop).
import type { CreateSpeechSocket, SpeechSocket, SpeechSocketOptions } from '../dictation/speechConnection';

type Listener = (...args: never[]) => void;

export class FakeSpeechSocket implements SpeechSocket {
  connected = false;
  disconnected = false;
  /** The client would still reconnect on its own (false after a refusal or a disconnect). */
  active = true;
  /** How often the page asked this socket to open again. */
  reopened = 0;
  readonly emitted: { event: string; args: unknown[] }[] = [];
  readonly #listeners = new Map<string, Listener[]>();
  readonly #managerListeners: (() => void)[] = [];
  readonly io = {
    on: (_event: 'reconnect_failed', listener: () => void) => {
      this.#managerListeners.push(listener);
      return this.io;
    },
  };

  constructor(
    readonly url: string,
    readonly options: SpeechSocketOptions,
  ) {}

  on(event: string, listener: Listener): this {
    this.#listeners.set(event, [...(this.#listeners.get(event) ?? []), listener]);
    return this;
  }

  emit(event: string, ...args: unknown[]): this {
    this.emitted.push({ event, args });
    return this;
  }

  connect(): this {
    this.reopened += 1;
    this.active = true;
    return this;
  }

  disconnect(): this {
    this.disconnected = true;
    this.connected = false;
    this.active = false;
    return this;
  }

  /** The names of the events the page emitted, in order. */
  emittedEvents(): string[] {
    return this.emitted.map(({ event }) => event);
  }

  /** The bytes of every "flux:audio" the page emitted, in order. */
  audioSent(): number[][] {
    return this.emitted.filter(({ event }) => event === 'flux:audio').map(({ args }) => [...(args[0] as Uint8Array)]);
  }

  accept(): void {
    this.connected = true;
    this.#fire('connect');
  }

  refuse(message: string): void {
    // A refused handshake ends the client's own tries.
    this.active = false;
    this.#fire('connect_error', new Error(message));
  }

  /** The client used up its reconnection tries. */
  giveUp(): void {
    for (const listener of this.#managerListeners) listener();
  }

  /** The transport went away; the client would now reconnect on its own. */
  drop(reason = 'transport close'): void {
    this.connected = false;
    if (reason === 'io server disconnect') this.active = false;
    this.#fire('disconnect', reason);
  }

  send(event: string, payload?: unknown): void {
    this.#fire(event, payload);
  }

  #fire(event: string, ...args: unknown[]): void {
    for (const listener of this.#listeners.get(event) ?? []) (listener as (...values: unknown[]) => void)(...args);
  }
}

export function fakeSpeechSockets() {
  const sockets: FakeSpeechSocket[] = [];
  const create: CreateSpeechSocket = (url, options) => {
    const socket = new FakeSpeechSocket(url, options);
    sockets.push(socket);
    return socket;
  };
  return {
    sockets,
    create,
    latest(): FakeSpeechSocket {
      const socket = sockets.at(-1);
      if (!socket) throw new Error('no socket was created');
      return socket;
    },
  };
}
