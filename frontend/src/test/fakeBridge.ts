// A small stand-in for the native side for unit and component tests: it answers commands
// from a table, records every call in order, and raises events and channel messages the
// way the native side does.
import { vi } from 'vitest';
import { CHANNEL_KEY } from '../bridge/protocol';

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** Makes an answer fail with the given plain string, as an own command does. */
export class CommandError {
  constructor(readonly error: unknown) {}
}

export interface FakeBridge {
  calls: Call[];
  /** Replaces or adds answers. An answer may return a promise, or throw a CommandError. */
  answer(answers: Record<string, Answer>): void;
  /** The calls of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[];
  /** Raises a native event to every listener of that name; returns how many got it. */
  emitEvent(event: string, payload?: unknown): number;
  /** How many listeners an event has now. */
  listenerCount(event: string): number;
  /** Sends a message on a channel that was passed under `key` in the last call of `cmd`. */
  sendOnChannel(cmd: string, key: string, message: unknown): void;
  uninstall(): void;
}

const defaults: Record<string, Answer> = {
  'plugin:event|unlisten': () => null,
};

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const table: Record<string, Answer> = { ...defaults, ...answers };
  const calls: Call[] = [];
  const listeners = new Map<number, { event: string; handler: number }>();
  const channelIndex = new Map<number, number>();
  let nextEventId = 1;

  const deliver = (id: number, message: unknown) => window.__HOSTRA_IPC__?.deliver(id, JSON.stringify(message));

  const reply = async (cmd: string, args: Record<string, unknown>): Promise<string> => {
    if (cmd === 'plugin:event|listen') {
      const eventId = nextEventId++;
      listeners.set(eventId, { event: String(args.event), handler: Number(args.handler) });
      return JSON.stringify({ ok: true, value: eventId });
    }
    if (cmd === 'plugin:event|unlisten') listeners.delete(Number(args.eventId));
    if (cmd === 'plugin:event|emit') emitEvent(String(args.event), args.payload ?? null);
    const answer = table[cmd];
    if (!answer) {
      if (cmd === 'plugin:event|emit') return JSON.stringify({ ok: true, value: null });
      return JSON.stringify({ ok: false, error: `Command ${cmd} not found` });
    }
    try {
      const value = await answer(args);
      return JSON.stringify({ ok: true, value: value ?? null });
    } catch (error) {
      if (error instanceof CommandError) return JSON.stringify({ ok: false, error: error.error });
      throw error;
    }
  };

  function emitEvent(event: string, payload: unknown = null): number {
    let count = 0;
    for (const [id, listener] of [...listeners]) {
      if (listener.event !== event) continue;
      deliver(listener.handler, { event, id, payload });
      count += 1;
    }
    return count;
  }

  window.__HOSTRA_IPC__ = {
    invoke: vi.fn(async ({ cmd, args }: { cmd: string; args: string }) => {
      const parsed = JSON.parse(args) as Record<string, unknown>;
      calls.push({ cmd, args: parsed });
      return reply(cmd, parsed);
    }),
    // Replaced by the bridge module at its first call, as in the program.
    deliver: () => {},
  };

  return {
    calls,
    answer(more) {
      Object.assign(table, more);
    },
    callsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emitEvent,
    listenerCount(event) {
      return [...listeners.values()].filter((listener) => listener.event === event).length;
    },
    sendOnChannel(cmd, key, message) {
      const last = calls.filter((call) => call.cmd === cmd).at(-1);
      const ref = last?.args[key] as Record<string, number> | undefined;
      const id = ref?.[CHANNEL_KEY];
      if (id === undefined) throw new Error(`no channel under "${key}" in a call of ${cmd}`);
      const index = channelIndex.get(id) ?? 0;
      channelIndex.set(id, index + 1);
      deliver(id, { index, message });
    },
    uninstall() {
      // A test that loads the page modules afresh gets a bridge whose delivery is its own.
      delete window.__HOSTRA_IPC__;
    },
  };
}
