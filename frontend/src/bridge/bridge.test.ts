import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Channel, emit, invoke, listen } from './bridge';

// A stand-in for the native side: answers each posted command from a table.
type Answer = (args: Record<string, unknown>) => { ok: boolean; value?: unknown; error?: unknown };

function installNative(answers: Record<string, Answer>) {
  const posted: { cmd: string; args: Record<string, unknown> }[] = [];
  window.__HOSTRA_IPC__ = {
    invoke: vi.fn(async ({ cmd, args }: { cmd: string; args: string }) => {
      const parsed = JSON.parse(args) as Record<string, unknown>;
      posted.push({ cmd, args: parsed });
      const answer = answers[cmd];
      return JSON.stringify(answer ? answer(parsed) : { ok: false, error: `Command ${cmd} not found` });
    }),
    deliver: () => {},
  };
  return posted;
}

function deliver(id: number, message: unknown) {
  window.__HOSTRA_IPC__!.deliver(id, JSON.stringify(message));
}

describe('bridge', () => {
  beforeEach(() => {
    delete window.__HOSTRA_IPC__;
  });
  afterEach(() => {
    delete window.__HOSTRA_IPC__;
  });

  it('resolves with the result and rejects with the plain error string', async () => {
    installNative({
      is_logged_in_cmd: () => ({ ok: true, value: true }),
      logout_cmd: () => ({ ok: false, error: 'disk full' }),
    });
    await expect(invoke('is_logged_in_cmd')).resolves.toBe(true);
    await expect(invoke('logout_cmd')).rejects.toBe('disk full');
    await expect(invoke('no_such_cmd')).rejects.toBe('Command no_such_cmd not found');
  });

  it('sends arguments as JSON and a channel as its id', async () => {
    const posted = installNative({ 'plugin:global-shortcut|register': () => ({ ok: true, value: null }) });
    const channel = new Channel<unknown>();
    await invoke('plugin:global-shortcut|register', { shortcuts: ['Ctrl+Alt+V'], handler: channel });
    expect(posted[0].args).toEqual({ shortcuts: ['Ctrl+Alt+V'], handler: { __channel__: channel.id } });
  });

  it('hands channel messages over in sending order, holding back early ones', async () => {
    installNative({ noop: () => ({ ok: true, value: null }) });
    await invoke('noop');
    const seen: string[] = [];
    const channel = new Channel<string>((message) => seen.push(message));
    deliver(channel.id, { index: 1, message: 'released' });
    expect(seen).toEqual([]);
    deliver(channel.id, { index: 0, message: 'pressed' });
    deliver(channel.id, { index: 2, message: 'pressed again' });
    expect(seen).toEqual(['pressed', 'released', 'pressed again']);
  });

  it('listens, receives event payloads and unlistens', async () => {
    const posted = installNative({
      'plugin:event|listen': () => ({ ok: true, value: 7 }),
      'plugin:event|unlisten': () => ({ ok: true, value: null }),
      'plugin:event|emit': () => ({ ok: true, value: null }),
    });
    const payloads: unknown[] = [];
    const unlisten = await listen<number>('audio-level', (event) => payloads.push(event.payload));
    const handler = posted[0].args.handler as number;
    expect(posted[0].args).toMatchObject({ event: 'audio-level', target: { kind: 'Any' } });
    deliver(handler, { event: 'audio-level', id: 7, payload: -42.5 });
    expect(payloads).toEqual([-42.5]);

    await unlisten();
    expect(posted[1]).toEqual({ cmd: 'plugin:event|unlisten', args: { event: 'audio-level', eventId: 7 } });
    deliver(handler, { event: 'audio-level', id: 7, payload: -10 });
    expect(payloads).toEqual([-42.5]);

    await emit('auth:show-login-dialog');
    expect(posted[2]).toEqual({ cmd: 'plugin:event|emit', args: { event: 'auth:show-login-dialog' } });
  });

  it('rejects when the page runs outside the program', async () => {
    await expect(invoke('is_logged_in_cmd')).rejects.toBe('The native bridge is not available');
  });
});
