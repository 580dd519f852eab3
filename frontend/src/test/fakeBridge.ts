// A small stand-in for the native side for unit and component tests: it answers commands
// from a table, records every call in order, and raises events and channel messages the
// way the native side does.
import { vi } from 'vitest';
import { CHANNEL_KEY, type NativeIpc } from '../bridge/protocol';

export type Answer = (args: Record<string, unknown>) => unknown;
type Deliver = NativeIpc['deliver'];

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
  /** What the store file of that name holds on "disk": what its last save wrote. */
  storeFile(path: string): Record<string, unknown> | undefined;
  /** Puts a file on "disk" before the page loads it. */
  writeStoreFile(path: string, contents: Record<string, unknown>): void;
  /** Makes every store save fail with this error, as on a full disk; null makes them work again. */
  failStoreSaves(error: string | null): void;
  /** Sends a message on a channel that was passed under `key` in the last call of `cmd`. */
  sendOnChannel(cmd: string, key: string, message: unknown): void;
  uninstall(): void;
}

const defaults: Record<string, Answer> = {
  'plugin:event|unlisten': () => null,
};

interface Disk {
  files: Map<string, Record<string, unknown>>;
  saveError: string | null;
}

/** The native key-value store: files loaded by name, changed in memory, written by "save". */
function storeAnswers(disk: Disk): Record<string, Answer> {
  const open: { path: string; contents: Record<string, unknown> }[] = [];
  const byRid = (args: Record<string, unknown>) => {
    const store = open[Number(args.rid) - 1];
    if (!store) throw new CommandError(`resource id ${String(args.rid)} is not a store`);
    return store;
  };
  return {
    'plugin:store|load': ({ path }) => {
      const index = open.findIndex((store) => store.path === path);
      if (index >= 0) return index + 1;
      open.push({ path: String(path), contents: structuredClone(disk.files.get(String(path)) ?? {}) });
      return open.length;
    },
    'plugin:store|get': (args) => {
      const { contents } = byRid(args);
      const key = String(args.key);
      return key in contents ? [contents[key], true] : [null, false];
    },
    'plugin:store|keys': (args) => Object.keys(byRid(args).contents),
    'plugin:store|set': (args) => {
      byRid(args).contents[String(args.key)] = args.value;
      return null;
    },
    'plugin:store|save': (args) => {
      const store = byRid(args);
      if (disk.saveError !== null) throw new CommandError(disk.saveError);
      disk.files.set(store.path, structuredClone(store.contents));
      return null;
    },
    'plugin:store|reload': (args) => {
      const store = byRid(args);
      store.contents = structuredClone(disk.files.get(store.path) ?? {});
      return null;
    },
  };
}

export function installFakeBridge(answers: Record<string, Answer> = {}): FakeBridge {
  const disk: Disk = { files: new Map(), saveError: null };
  const table: Record<string, Answer> = { ...defaults, ...storeAnswers(disk), ...answers };
  const calls: Call[] = [];
  // A listener or a channel answers to the page module that registered it, as the program's
  // answers go to the one page it serves. A test that loads the page modules afresh can still
  // have the previous test's modules running (a timer left to fire, a request on its way): their
  // calls set `deliver` to their own, and must not take this test's events away from the modules
  // under test.
  const listeners = new Map<number, { event: string; handler: number; deliver: Deliver }>();
  const callers = new WeakMap<Call, Deliver>();
  const channelIndex = new Map<number, number>();
  let nextEventId = 1;

  const reply = async (cmd: string, args: Record<string, unknown>, caller: Deliver): Promise<string> => {
    if (cmd === 'plugin:event|listen') {
      const eventId = nextEventId++;
      listeners.set(eventId, { event: String(args.event), handler: Number(args.handler), deliver: caller });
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
      listener.deliver(listener.handler, JSON.stringify({ event, id, payload }));
      count += 1;
    }
    return count;
  }

  const ipc: NativeIpc = {
    invoke: vi.fn(async ({ cmd, args }: { cmd: string; args: string }) => {
      const call: Call = { cmd, args: JSON.parse(args) as Record<string, unknown> };
      calls.push(call);
      // The calling bridge module set its own `deliver` right before this call.
      const caller = ipc.deliver;
      callers.set(call, caller);
      return reply(cmd, call.args, caller);
    }),
    // Replaced by the bridge module at its first call, as in the program.
    deliver: () => {},
  };
  window.__HOSTRA_IPC__ = ipc;

  return {
    calls,
    answer(more) {
      Object.assign(table, more);
    },
    callsOf(cmd) {
      return calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    emitEvent,
    storeFile(path) {
      return disk.files.get(path);
    },
    writeStoreFile(path, contents) {
      disk.files.set(path, structuredClone(contents));
    },
    failStoreSaves(error) {
      disk.saveError = error;
    },
    listenerCount(event) {
      return [...listeners.values()].filter((listener) => listener.event === event).length;
    },
    sendOnChannel(cmd, key, message) {
      const last = calls.filter((call) => call.cmd === cmd).at(-1);
      const ref = last?.args[key] as Record<string, number> | undefined;
      const id = ref?.[CHANNEL_KEY];
      if (last === undefined || id === undefined) throw new Error(`no channel under "${key}" in a call of ${cmd}`);
      const index = channelIndex.get(id) ?? 0;
      channelIndex.set(id, index + 1);
      callers.get(last)!(id, JSON.stringify({ index, message }));
    },
    uninstall() {
      // A test that loads the page modules afresh gets a bridge whose delivery is its own.
      delete window.__HOSTRA_IPC__;
    },
  };
}
