import { wellFormed } from './commandText';
import { CHANNEL_KEY, type ChannelMessage, type EventMessage, type InvokeReply, type NativeIpc } from './protocol';

type Callback = (message: unknown) => void;

const callbacks = new Map<number, Callback>();
let nextCallbackId = 1;

function registerCallback(callback: Callback): number {
  const id = nextCallbackId++;
  callbacks.set(id, callback);
  return id;
}

function deliver(id: number, message: string): void {
  callbacks.get(id)?.(JSON.parse(message));
}

/** The framework's channel to native code, with this module's callbacks attached. */
function nativeIpc(): NativeIpc | undefined {
  const ipc = window.__HOSTRA_IPC__;
  if (ipc && ipc.deliver !== deliver) ipc.deliver = deliver;
  return ipc;
}

/**
 * Calls a native command. Resolves with its JSON result; rejects with its error, which
 * for the application's own commands is a plain string.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = nativeIpc();
  if (!ipc) throw 'The native bridge is not available';
  // Every text the page hands to a command reaches the native side as valid UTF-8.
  const argsText = JSON.stringify(args, (_key, value: unknown) => (typeof value === 'string' ? wellFormed(value) : value));
  const replyText = await ipc.invoke({ cmd, args: argsText });
  const reply = JSON.parse(String(replyText)) as InvokeReply;
  if (!reply.ok) throw reply.error;
  return reply.value as T;
}

/** The text of an `invoke` failure: own commands reject with a plain string, others with an error. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  return error instanceof Error ? error.message : String(error);
}

/**
 * A stream of messages from a native command. Messages are handed to `onmessage` in
 * the order native sent them, even if they arrive out of order.
 */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;
  #nextIndex = 0;
  #early = new Map<number, T>();

  constructor(onmessage: (message: T) => void = () => {}) {
    this.onmessage = onmessage;
    this.id = registerCallback((raw) => this.#receive(raw as ChannelMessage));
  }

  #receive({ index, message }: ChannelMessage): void {
    this.#early.set(index, message as T);
    while (this.#early.has(this.#nextIndex)) {
      const next = this.#early.get(this.#nextIndex) as T;
      this.#early.delete(this.#nextIndex);
      this.#nextIndex += 1;
      this.onmessage(next);
    }
  }

  toJSON(): Record<string, number> {
    return { [CHANNEL_KEY]: this.id };
  }
}

export type UnlistenFn = () => Promise<void>;

/** Listens to a native event; resolves to a function that removes the listener. */
export async function listen<T>(event: string, handler: (event: EventMessage<T>) => void): Promise<UnlistenFn> {
  const callbackId = registerCallback((message) => handler(message as EventMessage<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: callbackId });
  } catch (error) {
    callbacks.delete(callbackId);
    throw error;
  }
  return async () => {
    callbacks.delete(callbackId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };
}

/** Raises an event that every listener receives, the page's own included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', payload === undefined ? { event } : { event, payload });
}
