// The dictation controller over a fake native side, a fake speech socket and a fake clock: the
// hotkey, the tray, clicks and Escape drive it the way the native side and the page deliver them.
import { act, cleanup, renderHook, type RenderHookResult } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError, installFakeBridge, type Answer, type FakeBridge } from '../test/fakeBridge';
import { FakeDictationAuth } from '../test/fakeDictationAuth';
import { fakeSpeechSockets, type FakeSpeechSocket } from '../test/fakeSpeechSocket';
import { audioPayload } from '../test/audioPayload';
import { settleReal } from '../test/realTime';
import type { DictationControls } from './useDictationController';
import { MONITOR } from '../test/monitor';

const AUTH_FAILED = 'Authentication failed. Please check your login status.';
const CONNECTION_LOST = 'Connection to the speech service was lost. Dictation stopped; any text recognised before was inserted.';
/** Where the overlay lands on that monitor. */
const OVERLAY_AT = { x: 780, y: 465 };
/** A packet the microphone delivers while the user speaks: loud enough to count as sound. */
const SPEECH = [0x00, 0x20, 0x00, 0xe0, 0x00, 0x20, 0x00, 0xe0];
/** A packet of silence. */
const SILENCE = [0, 0, 0, 0, 0, 0, 0, 0];
const EMAIL = 'From: Ann Lee <ann@example.com>\nSubject: Quarterly numbers\n\nHi Bob, can you check the numbers?';

let modules: {
  hook: typeof import('./useDictationController');
  controller: typeof import('./dictationController');
  settings: typeof import('../settings/settingsStore');
  rewriteFallback: typeof import('../session/rewriteFallback');
};
let bridge: FakeBridge;
let auth: FakeDictationAuth;
let sockets: ReturnType<typeof fakeSpeechSockets>;
let clipboardText: string | null;
let errors: unknown[][];
let hook: RenderHookResult<DictationControls, unknown> | null;
/** Calls before this index belong to the set-up of a test, not to what it checks. */
let mark: number;

function deferred<T>() {
  let resolve: (value: T) => void = () => {};
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

/** Runs `action` (a native event, a socket message, a user's action), then lets the page react. */
async function step(action: () => unknown = () => {}) {
  await act(async () => {
    await action();
    for (let round = 0; round < 4; round += 1) await settleReal(0);
  });
}

/** Moves the page's clock on, running its timers, then lets the page react. */
async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await step();
}

function current(): DictationControls {
  if (!hook) throw new Error('not mounted');
  return hook.result.current;
}

function socket(): FakeSpeechSocket {
  return sockets.latest();
}

/** The native commands and window operations since the mark, by name, in order (listening and the hotkey left out). */
function nativeCalls(): string[] {
  return bridge.calls
    .slice(mark)
    .map(({ cmd }) => cmd)
    .filter((cmd) => !/^plugin:(event|global-shortcut|store)\|/.test(cmd));
}

function frontendErrors(): unknown[][] {
  return errors.filter(([first]) => typeof first === 'string' && first.startsWith('[Frontend]'));
}

/** The native side's start: it answers at once, and the microphone reports that it delivers. */
function microphoneOpens() {
  bridge.emitEvent('audio-capture-state', { state: 'streaming', message: null });
  return 'Test Microphone';
}

function refuse(cmd: string, error: string) {
  bridge.answer({
    [cmd]: () => {
      throw new CommandError(error);
    },
  });
}

const pressHotkey = () =>
  step(() => bridge.sendOnChannel('plugin:global-shortcut|register', 'handler', { shortcut: 'Super+Alt+V', id: 1, state: 'Pressed' }));

async function mount() {
  hook = renderHook(() => modules.hook.useDictationController({ auth, backendUrl: 'https://backend.test', createSocket: sockets.create }));
  await step();
}

/** Mounted with a connected socket. */
async function mountConnected() {
  await mount();
  await step(() => socket().accept());
}

/** A dictation started by the hotkey, its speech session ready; the clock then moves past the debounce. */
async function startListening() {
  await mountConnected();
  await pressHotkey();
  expect(current().isListening).toBe(true);
  await step(() => socket().send('flux:started'));
  await advance(600);
  mark = bridge.calls.length;
}

async function say(transcript: string, isFinal = true) {
  await step(() => socket().send('flux:transcript', { transcript, isFinal, turnEvent: isFinal ? 'EndOfTurn' : 'Update' }));
}

/** The arguments of each call of `cmd` since the mark. */
function callsSince(cmd: string): Record<string, unknown>[] {
  return bridge.calls.slice(mark).filter((call) => call.cmd === cmd).map((call) => call.args);
}

function injected(): Record<string, unknown>[] {
  return callsSince('inject_text_cmd');
}

beforeEach(async () => {
  // The toggle time, the settings and the hotkey are the page's own: each test gets fresh ones.
  vi.resetModules();
  modules = {
    hook: await import('./useDictationController'),
    controller: await import('./dictationController'),
    settings: await import('../settings/settingsStore'),
    rewriteFallback: await import('../session/rewriteFallback'),
  };
  clipboardText = null;
  const ok: Answer = () => null;
  bridge = installFakeBridge({
    save_focused_window_cmd: ok,
    start_audio_capture: microphoneOpens,
    stop_audio_capture: ok,
    start_mouse_hook_cmd: ok,
    stop_mouse_hook_cmd: ok,
    get_cursor_position_cmd: () => [100, 200],
    inject_text_cmd: ok,
    'plugin:window|set_size': ok,
    'plugin:window|available_monitors': () => [MONITOR],
    'plugin:window|set_position': ok,
    'plugin:window|center': ok,
    'plugin:window|show': ok,
    'plugin:window|set_focus': ok,
    'plugin:window|hide': ok,
    'plugin:window|outer_position': () => OVERLAY_AT,
    'plugin:window|outer_size': () => ({ width: 360, height: 150 }),
    'plugin:clipboard-manager|read_text': () => {
      if (clipboardText === null) throw new CommandError('The clipboard holds no text');
      return clipboardText;
    },
    'plugin:global-shortcut|register': ok,
    'plugin:global-shortcut|unregister': ok,
    'plugin:global-shortcut|is_registered': () => true,
  });
  auth = new FakeDictationAuth();
  sockets = fakeSpeechSockets();
  hook = null;
  mark = 0;
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values));
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(new Date('2026-03-02T09:00:00Z'));
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  bridge.uninstall();
  vi.restoreAllMocks();
});

describe('starting', () => {
  it('remembers the window, starts capture, then waits for the socket, reads the clipboard and shows the overlay, then starts the hook and the speech session', async () => {
    await modules.settings.saveSettings({ ...modules.settings.getSettings(), language: 'pl' });
    await mountConnected();
    await pressHotkey();

    expect(nativeCalls()).toEqual([
      'save_focused_window_cmd',
      'start_audio_capture',
      'plugin:clipboard-manager|read_text',
      'get_cursor_position_cmd',
      'plugin:window|set_size',
      'plugin:window|available_monitors',
      'plugin:window|set_position',
      'plugin:window|show',
      'plugin:window|set_focus',
      'start_mouse_hook_cmd',
    ]);
    expect(bridge.callsOf('plugin:window|set_size')[0].value).toEqual({ Logical: { width: 360, height: 150 } });
    expect(bridge.callsOf('plugin:window|set_position')[0].value).toEqual({ Physical: OVERLAY_AT });
    expect(socket().emitted).toEqual([{ event: 'flux:start', args: [{ sampleRate: 16000, model: 'nova-3', language: 'pl' }] }]);
    expect(current()).toMatchObject({ isListening: true, isProcessing: false, transcript: '', connectionError: '' });
  });

  it('a clipboard that takes long to read holds nothing up: the speech starts, and the rewrite at the stop waits for the context', async () => {
    const read = deferred<string>();
    bridge.answer({ 'plugin:clipboard-manager|read_text': () => read.promise });
    auth.state.selected_style_id = 'style-formal';
    await modules.settings.saveSettings({ ...modules.settings.getSettings(), autoTransformOnContext: true });
    await mountConnected();
    await pressHotkey();
    expect(socket().emittedEvents()).toEqual(['flux:start']);
    expect(nativeCalls()).toContain('start_mouse_hook_cmd');

    await step(() => socket().send('flux:started'));
    await advance(600);
    await say('sounds good');
    await pressHotkey();
    expect(auth.transform).not.toHaveBeenCalled();
    await step(() => read.resolve(EMAIL));
    await advance(200);
    // The context read at the start is the one the rewrite gets; the clipboard is not read again.
    expect(auth.transform.mock.calls[0][5]).toContain('Hi Bob, can you check the numbers?');
    expect(bridge.callsOf('plugin:clipboard-manager|read_text')).toHaveLength(1);
  });

  const loginRequests = () => bridge.callsOf('plugin:event|emit').filter(({ event }) => event === 'auth:show-login-dialog').length;

  it.each([
    ['needs a login: capture and overlay are taken back, then the login is asked for', { valid: false, needsLogin: true, refreshed: false }, false],
    ['could not be checked but keeps its tokens: the dictation runs', { valid: false, needsLogin: false, refreshed: false }, true],
  ])('a session that %s', async (_, validation, starts) => {
    auth.validation = validation;
    await mountConnected();
    await pressHotkey();
    expect(loginRequests()).toBe(starts ? 0 : 1);
    expect(nativeCalls().slice(0, 2)).toEqual(['save_focused_window_cmd', 'start_audio_capture']);
    expect(nativeCalls().at(-1)).toBe(starts ? 'start_mouse_hook_cmd' : 'plugin:window|hide');
    expect(nativeCalls().includes('stop_audio_capture')).toBe(!starts);
    expect(current().isListening).toBe(starts);
  });

  it('without stored tokens asks for a login at once and takes nothing', async () => {
    auth.state = { ...auth.state, access_token: null };
    await mount();
    await pressHotkey();
    expect(loginRequests()).toBe(1);
    expect(nativeCalls()).toEqual([]);
  });

  it('a slow session check holds nothing: the overlay shows and the speech session starts while the backend is asked', async () => {
    const check = deferred<{ valid: boolean; needsLogin: boolean; refreshed: boolean }>();
    auth.validation = check.promise;
    await mountConnected();
    await pressHotkey();
    expect(nativeCalls()).toContain('plugin:window|show');
    expect(socket().emittedEvents()).toEqual(['flux:start']);
    expect(current().isListening).toBe(true);
  });

  it('a session check that answers late that the login is gone ends the dictation with its text inserted, then asks for a login', async () => {
    const check = deferred<{ valid: boolean; needsLogin: boolean; refreshed: boolean }>();
    auth.validation = check.promise;
    await mountConnected();
    await pressHotkey();
    await step(() => socket().send('flux:started'));
    await say('words before the news');
    let loginsWhenInserted = -1;
    bridge.answer({
      inject_text_cmd: () => {
        loginsWhenInserted = loginRequests();
        return null;
      },
    });
    await step(() => check.resolve({ valid: false, needsLogin: true, refreshed: false }));
    await advance(200);
    expect(bridge.callsOf('inject_text_cmd').map(({ text }) => text)).toEqual(['words before the news']);
    expect(loginsWhenInserted).toBe(0);
    expect(loginRequests()).toBe(1);
    expect(current()).toMatchObject({ isListening: false, connectionError: AUTH_FAILED });
  });

  it('gives up when no socket connects within 8 s: the overlay is hidden again, capture stopped, no hook and no speech session', async () => {
    await mount();
    await pressHotkey();
    await advance(7900);
    expect(nativeCalls()).not.toContain('stop_audio_capture');
    expect(current().isListening).toBe(true);

    await advance(200);
    expect(nativeCalls().slice(-2)).toEqual(['stop_audio_capture', 'plugin:window|hide']);
    expect(nativeCalls()).toContain('plugin:window|show');
    expect(nativeCalls()).not.toContain('start_mouse_hook_cmd');
    expect(sockets.sockets.flatMap((created) => created.emittedEvents())).toEqual([]);
    expect(current()).toMatchObject({ isListening: false, connectionError: AUTH_FAILED });
    expect(frontendErrors()).toEqual([['[Frontend] Socket not connected after waiting. Aborting dictation.']]);
  });

  it.each([
    ['start_mouse_hook_cmd', 'No X connection', ['stop_mouse_hook_cmd', 'stop_audio_capture', 'plugin:window|hide'], null],
    ['stop_mouse_hook_cmd', 'Hook is gone', [], '[Frontend] Cleanup after start failure:'],
  ])('a failing %s ends the start and cleans up hook, capture and window in order', async (cmd, error, after, cleanupLine) => {
    if (cmd === 'stop_mouse_hook_cmd') refuse('start_mouse_hook_cmd', 'No X connection');
    refuse(cmd, error);
    await mountConnected();
    await pressHotkey();

    const calls = nativeCalls();
    const failedAt = calls.indexOf(cmd === 'stop_mouse_hook_cmd' ? 'start_mouse_hook_cmd' : cmd);
    expect(calls.slice(failedAt + 1)).toEqual(cmd === 'stop_mouse_hook_cmd' ? ['stop_mouse_hook_cmd'] : after);
    expect(frontendErrors().map(([line]) => line)).toEqual(['[Frontend] Failed to start dictation:', ...(cleanupLine ? [cleanupLine] : [])]);
    expect(socket().emittedEvents()).toEqual([]);
    expect(current()).toMatchObject({ isListening: false, connectionError: '' });
  });
});

describe('the microphone', () => {
  const lost = (message: string | null) => bridge.emitEvent('audio-capture-state', { state: 'lost', message });

  it.each(['No sound server is running', 'No microphone found', 'The sound server is not responding'])(
    'a start that cannot open it shows "%s" on the overlay for a while, and starts nothing',
    async (message) => {
      refuse('start_audio_capture', message);
      await mountConnected();
      mark = bridge.calls.length;
      await pressHotkey();

      const calls = nativeCalls();
      expect(calls.slice(calls.indexOf('start_audio_capture') + 1, calls.indexOf('start_audio_capture') + 3)).toEqual([
        'stop_mouse_hook_cmd',
        'stop_audio_capture',
      ]);
      expect(calls).toContain('plugin:window|show');
      expect(calls).not.toContain('plugin:window|hide');
      expect(calls).not.toContain('start_mouse_hook_cmd');
      expect(socket().emittedEvents()).toEqual([]);
      expect(current()).toMatchObject({ isListening: false, connectionError: message });
      expect(frontendErrors()).toEqual([['[Frontend] Failed to start dictation:', message]]);

      await advance(modules.controller.LOST_NOTICE_MS);
      expect(callsSince('plugin:window|hide')).toHaveLength(1);
      expect(current().connectionError).toBe('');
      // Once the server is back, the next start runs as usual.
      bridge.answer({ start_audio_capture: microphoneOpens });
      await pressHotkey();
      expect(current()).toMatchObject({ isListening: true, connectionError: '' });
    },
  );

  it.each([
    ['reports that the server never answered', 'The sound server is not responding', 0],
    ['never reports at all', 'The microphone did not open', 6000],
  ])('a start whose microphone %s shows the overlay only with the message, and releases the capture', async (_, message, waitMs) => {
    bridge.answer({
      start_audio_capture: () => {
        if (waitMs === 0) bridge.emitEvent('audio-capture-state', { state: 'lost', message });
        return 'Test Microphone';
      },
    });
    await mountConnected();
    mark = bridge.calls.length;
    await pressHotkey();
    expect(nativeCalls()).toEqual(waitMs === 0 ? expect.arrayContaining(['plugin:window|show']) : ['save_focused_window_cmd', 'start_audio_capture']);
    await advance(waitMs);

    const calls = nativeCalls();
    expect(calls.slice(2, 4)).toEqual(['stop_mouse_hook_cmd', 'stop_audio_capture']);
    expect(calls).toContain('plugin:window|show');
    expect(calls).not.toContain('start_mouse_hook_cmd');
    expect(socket().emittedEvents()).toEqual([]);
    expect(current()).toMatchObject({ isListening: false, connectionError: message });
  });

  it.each([
    ['The microphone was disconnected', 'The microphone was disconnected'],
    ['The sound server stopped: the microphone was lost', 'The sound server stopped: the microphone was lost'],
    [null, 'The microphone was lost'],
  ])('lost mid-dictation (%s), it ends the dictation at once: the words recognised land and the overlay says why', async (message, shown) => {
    await startListening();
    await say('before the loss');
    await say('and half', false);
    await step(() => lost(message));
    await advance(200);

    expect(injected()).toEqual([{ text: 'before the loss and half', method: 'clipboard', restoreFocus: true }]);
    expect(callsSince('stop_audio_capture')).toHaveLength(1);
    expect(socket().emittedEvents()).toContain('flux:stop');
    expect(current()).toMatchObject({ isListening: false, isProcessing: false, connectionError: shown });
    expect(frontendErrors()).toEqual([['[Frontend] Microphone lost:', shown]]);
    expect(callsSince('plugin:window|hide')).toEqual([]);
    await advance(modules.controller.LOST_NOTICE_MS);
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
  });

  it('lost while the start still waits for the socket: the start gives up and the overlay keeps the message', async () => {
    await mount();
    await pressHotkey();
    await advance(1000);
    mark = bridge.calls.length;
    await step(() => lost('The sound server is not responding'));
    await advance(200);

    expect(current()).toMatchObject({ isListening: false, connectionError: 'The sound server is not responding' });
    expect(injected()).toEqual([]);
    expect(callsSince('plugin:window|hide')).toEqual([]);
    expect(nativeCalls()).not.toContain('start_mouse_hook_cmd');
    // The start gives up rather than waiting out the socket and showing its own message.
    await advance(modules.controller.LOST_NOTICE_MS - 1000);
    expect(current().connectionError).toBe('The sound server is not responding');
    expect(callsSince('plugin:window|hide')).toEqual([]);
    await advance(1000);
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
    expect(current().connectionError).toBe('');
  });

  it('a loss while idle, and the other states while listening, change nothing', async () => {
    await mountConnected();
    mark = bridge.calls.length;
    await step(() => lost('The microphone was disconnected'));
    expect(nativeCalls()).toEqual([]);
    expect(current().connectionError).toBe('');

    await pressHotkey();
    for (const state of ['opening', 'streaming', 'closed', 'unknown']) {
      await step(() => bridge.emitEvent('audio-capture-state', { state, message: 'ignored' }));
    }
    await step(() => bridge.emitEvent('audio-capture-state', 'lost'));
    expect(current()).toMatchObject({ isListening: true, connectionError: '' });
  });
});

describe('while the start is on its way', () => {
  it('with nothing heard: capture stops, the window hides, nothing is inserted or said, also when the socket connects late', async () => {
    await mount();
    await pressHotkey();
    await advance(600);
    await pressHotkey();
    expect(current()).toMatchObject({ isListening: false, isProcessing: true });
    expect(nativeCalls()).toContain('stop_audio_capture');
    await step(() => socket().accept());
    await advance(9000);

    const calls = nativeCalls();
    expect(calls.lastIndexOf('stop_audio_capture')).toBeGreaterThan(calls.indexOf('start_audio_capture'));
    expect(calls.at(-1)).toBe('plugin:window|hide');
    expect(calls).not.toContain('start_mouse_hook_cmd');
    expect(calls).not.toContain('inject_text_cmd');
    expect(socket().emittedEvents()).toEqual(['flux:start', 'flux:stop']);
    expect(current()).toMatchObject({ isProcessing: false, connectionError: '' });
  });

  /** A dictation started with no connection, the user speaking, then stopped `afterMs` later. */
  async function speakThenStopWithoutConnection(afterMs: number) {
    await mount();
    await pressHotkey();
    await step(() => bridge.emitEvent('audio-data', audioPayload(SPEECH)));
    await advance(afterMs);
    await pressHotkey();
  }

  it('a stop before the connection is up waits for it: the held audio goes into the session and its words are inserted', async () => {
    await speakThenStopWithoutConnection(2700);
    // The microphone goes off at the stop; what it heard before is kept.
    expect(nativeCalls().filter((cmd) => cmd === 'stop_audio_capture')).toHaveLength(1);
    await step(() => bridge.emitEvent('audio-data', audioPayload(SPEECH)));
    await advance(100);
    await step(() => socket().accept());
    await advance(100);
    expect(socket().emittedEvents()).toEqual(['flux:start']);
    await step(() => socket().send('flux:started'));
    expect(socket().emittedEvents()).toEqual(['flux:start', 'flux:audio', 'flux:stop']);
    await say('held words');
    await step(() => socket().send('flux:disconnected', { code: 1000, reason: 'Session stopped by client' }));
    await advance(200);
    expect(injected().map(({ text }) => text)).toEqual(['held words']);
    expect(current().connectionError).toBe('');
  });

  it('a stop before a connection that never comes up says that nothing was heard, then the overlay goes', async () => {
    await speakThenStopWithoutConnection(600);
    await advance(modules.controller.SESSION_READY_AFTER_STOP_MS - 100);
    expect(current().isProcessing).toBe(true);
    await advance(100);
    expect(current()).toMatchObject({ isProcessing: false, connectionError: modules.controller.NOTHING_HEARD_MESSAGE });
    expect(injected()).toEqual([]);
    expect(socket().emittedEvents()).toEqual([]);
    const hidden = () => nativeCalls().filter((cmd) => cmd === 'plugin:window|hide').length;
    expect(hidden()).toBe(0);
    await advance(modules.controller.LOST_NOTICE_MS);
    expect(hidden()).toBe(1);
  });

  it('hides the overlay again when its placement shows it after the stop', async () => {
    const shown = deferred<null>();
    bridge.answer({ 'plugin:window|show': () => shown.promise });
    await mountConnected();
    await pressHotkey();
    await advance(600);
    await step(() => current().handleOverlayClick());
    const hidesBefore = bridge.callsOf('plugin:window|hide').length;
    await step(() => shown.resolve(null));

    const calls = nativeCalls();
    expect(calls.lastIndexOf('plugin:window|hide')).toBeGreaterThan(calls.lastIndexOf('plugin:window|show'));
    expect(bridge.callsOf('plugin:window|hide').length).toBeGreaterThan(hidesBefore);
    expect(calls).not.toContain('start_mouse_hook_cmd');
    expect(socket().emittedEvents()).toEqual(['flux:start', 'flux:stop']);
  });

  it('a reconnect asked for while the session is checked runs once the start gives up for a login', async () => {
    const check = deferred<{ valid: boolean; needsLogin: boolean; refreshed: boolean }>();
    auth.validation = check.promise;
    await mountConnected();
    await pressHotkey();
    await step(() => auth.notify());
    expect(sockets.sockets).toHaveLength(1);
    await step(() => check.resolve({ valid: false, needsLogin: true, refreshed: false }));
    expect(sockets.sockets).toHaveLength(2);
    expect(sockets.sockets[0].disconnected).toBe(true);
  });

  it('a second toggle while the stored session is still being read cancels the start before anything runs', async () => {
    const read = deferred<null>();
    const original = auth.getAuthState.bind(auth);
    await mountConnected();
    auth.getAuthState = async () => {
      await read.promise;
      return original();
    };
    await pressHotkey();
    await advance(600);
    await pressHotkey();
    await step(() => read.resolve(null));
    expect(nativeCalls()).toEqual([]);
    expect(current().isListening).toBe(false);

    await advance(600);
    await pressHotkey();
    expect(current().isListening).toBe(true);
  });
});

describe('the toggle', () => {
  it.each([
    ['a release 300 ms after the press is ignored', [0, 300], true],
    ['a release 600 ms after the press stops', [0, 600], false],
    ['a toggle 499 ms after the first is ignored and does not move the time; one at 501 ms stops', [0, 499, 501], false],
  ])('%s', async (_, offsets, listening) => {
    await mountConnected();
    let at = 0;
    for (const offset of offsets) {
      await advance(offset - at);
      at = offset;
      await pressHotkey();
    }
    expect(bridge.callsOf('start_audio_capture')).toHaveLength(1);
    expect(current().isListening).toBe(listening);
  });

  it('the tray toggles like the hotkey', async () => {
    await mountConnected();
    await step(() => bridge.emitEvent('toggle-dictation'));
    expect(current().isListening).toBe(true);
    await advance(600);
    await step(() => bridge.emitEvent('toggle-dictation'));
    expect(current().isListening).toBe(false);
  });
});

describe('stopping', () => {
  it('stops hook and capture, ends the speech session, reads the clipboard, hides, waits 200 ms and inserts', async () => {
    await startListening();
    await say('hello world');
    expect(current().transcript).toBe('hello world');
    await pressHotkey();
    expect(current()).toMatchObject({ isListening: false, isProcessing: true });

    expect(nativeCalls()).toEqual([
      'stop_mouse_hook_cmd',
      'stop_audio_capture',
      'plugin:clipboard-manager|read_text',
      'plugin:window|hide',
    ]);
    expect(socket().emittedEvents().at(-1)).toBe('flux:stop');
    await advance(199);
    expect(injected()).toEqual([]);
    await advance(1);
    expect(injected()).toEqual([{ text: 'hello world', method: 'clipboard', restoreFocus: true }]);
    expect(current()).toMatchObject({ isProcessing: false, transcript: '', lastTransformInfo: null });
  });

  // The capture sends what it still held (up to a second of speech while the overlay was
  // minimised) just before it answers the stop; a cancel wants none of it.
  it.each([
    ['a stop', pressHotkey, [SPEECH, SILENCE]],
    ['Escape', () => step(() => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))), [SPEECH]],
  ])('%s: the last words the capture sends before its stop answers go into the session only to be inserted', async (_, stopBy, sent) => {
    await startListening();
    await step(() => bridge.emitEvent('audio-data', audioPayload(SPEECH)));
    bridge.answer({
      stop_audio_capture: () => {
        bridge.emitEvent('audio-data', audioPayload(SILENCE));
        return null;
      },
    });
    await stopBy();
    expect(socket().audioSent()).toEqual(sent);
    await step(() => bridge.emitEvent('audio-data', audioPayload(SPEECH)));
    expect(socket().audioSent()).toEqual(sent);
  });

  const sleepThenTick = async () => {
    vi.setSystemTime(Date.now() + 16_000);
    await act(() => vi.advanceTimersToNextTimerAsync());
    await step();
  };
  it.each([
    ['the hotkey', true, 200, () => pressHotkey()],
    ['the tray', true, 200, () => step(() => bridge.emitEvent('toggle-dictation'))],
    ['a click on the overlay', true, 200, () => step(() => current().handleOverlayClick())],
    ['a click outside the overlay', false, 350, () => step(() => bridge.emitEvent('global-mouse-click', [5, 5]))],
    ['a heartbeat after the machine slept', true, 200, sleepThenTick],
    ['a stop asked not to restore the focus', false, 350, () => step(() => void current().stopDictation(true, { restoreFocus: false }))],
  ])('%s inserts with restoreFocus %s after %i ms', async (_, restoreFocus, settleMs, trigger) => {
    await modules.settings.saveSettings({ ...modules.settings.getSettings(), injectionMethod: 'typing' });
    await startListening();
    await say('dictated words');
    await trigger();
    const hiddenAt = Date.now();
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
    await advance(settleMs - 1 - (Date.now() - hiddenAt));
    expect(injected()).toEqual([]);
    await advance(1);
    expect(injected()).toEqual([{ text: 'dictated words', method: 'typing', restoreFocus }]);
  });

  it.each([
    ['finals and a longer displayed text that begins with them: the displayed text', [['hello world', true], ['how are', false]], 'hello world how are'],
    ['an interim overtaken by a final: the final', [['hello', false], ['hello world', true]], 'hello world'],
    ['only an interim: the interim', [['maybe', false]], 'maybe'],
    ['nothing said: nothing', [], null],
  ] as const)('inserts %s', async (_, segments, expected) => {
    await startListening();
    for (const [text, isFinal] of segments) await say(text, isFinal);
    await pressHotkey();
    await advance(200);
    expect(injected().map(({ text }) => text)).toEqual(expected === null ? [] : [expected]);
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
  });

  it('a failing step writes its line, hides the window and still ends the stop, so the next dictation starts', async () => {
    await startListening();
    await say('lost words');
    refuse('stop_audio_capture', 'Capture is stuck');
    await pressHotkey();
    expect(frontendErrors()).toEqual([['[Frontend] Failed to stop dictation:', 'Capture is stuck']]);
    expect(nativeCalls().at(-1)).toBe('plugin:window|hide');
    expect(injected()).toEqual([]);
    expect(current()).toMatchObject({ isProcessing: false, transcript: '' });

    await advance(600);
    await pressHotkey();
    expect(current().isListening).toBe(true);
  });

  it.each([
    ['the window could not be brought back', () => { throw new CommandError('Failed to restore window focus'); }, 'Your window could not be brought back.'],
    ['no window had the focus', () => { throw new CommandError('No window to insert into'); }, 'No window had the focus.'],
    ['the paste keys were refused', () => { throw new CommandError('Paste keystrokes were not accepted'); }, 'The paste keys were refused.'],
    ['the window did not fetch the paste', () => ({ outcome: 'unconfirmed' }), 'If the text did not appear'],
    ['the user pressed a key during the typing', () => { throw new CommandError('Typing stopped at a key press'); }, 'The rest of the text'],
    ['an earlier text was still being typed', () => { throw new CommandError('An earlier text is still being typed'); }, 'still being typed'],
  ])('text left on the clipboard because %s: the overlay comes back and says how to paste it, then goes', async (_, answer, why) => {
    bridge.answer({ inject_text_cmd: answer });
    await startListening();
    await say('words kept');
    await pressHotkey();
    await advance(200);
    expect(injected().map(({ text }) => text)).toEqual(['words kept']);
    expect(current().insertionNotice).toContain(why);
    expect(current().insertionNotice).toContain('on the clipboard');
    expect(current().insertionNotice).toContain('Ctrl+V');
    expect(callsSince('plugin:window|show')).toHaveLength(1);
    expect(frontendErrors()).toEqual([]);

    await advance(modules.controller.LOST_NOTICE_MS);
    expect(current().insertionNotice).toBe('');
    expect(callsSince('plugin:window|hide')).toHaveLength(2);
  });

  it.each([
    ['pasted', { outcome: 'pasted' }],
    ['typed', { outcome: 'typed' }],
  ])('text %s into the window shows no notice', async (_, reply) => {
    bridge.answer({ inject_text_cmd: () => reply });
    await startListening();
    await say('words landed');
    await pressHotkey();
    await advance(200);
    expect(injected()).toHaveLength(1);
    expect(current().insertionNotice).toBe('');
    expect(callsSince('plugin:window|show')).toEqual([]);
  });

  it('a clipboard that could not take the text either is a failure line, not a notice', async () => {
    refuse('inject_text_cmd', 'Failed to open clipboard');
    await startListening();
    await say('words');
    await pressHotkey();
    await advance(200);
    expect(frontendErrors()).toEqual([['[Frontend] Failed to stop dictation:', 'Failed to open clipboard']]);
    expect(current().insertionNotice).toBe('');
  });

  it('a click on the overlay reaches both the overlay and the mouse hook: one stop', async () => {
    await startListening();
    await say('once');
    await step(() => {
      current().handleOverlayClick();
      bridge.emitEvent('global-mouse-click', [OVERLAY_AT.x + 10, OVERLAY_AT.y + 10]);
    });
    await advance(400);
    expect(callsSince('stop_audio_capture')).toHaveLength(1);
    expect(injected()).toEqual([{ text: 'once', method: 'clipboard', restoreFocus: true }]);
  });
});

describe('Escape', () => {
  it('while listening cancels: "flux:stop", the window hides, nothing is read or inserted', async () => {
    await startListening();
    await say('never mind');
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    await step(() => window.dispatchEvent(escape));
    await advance(1000);
    expect(escape.defaultPrevented).toBe(true);
    expect(nativeCalls()).toEqual(['stop_mouse_hook_cmd', 'stop_audio_capture', 'plugin:window|hide']);
    expect(socket().emittedEvents().at(-1)).toBe('flux:stop');
    expect(current()).toMatchObject({ isListening: false, isProcessing: false, transcript: '' });
  });

  it('while idle does nothing', async () => {
    await mountConnected();
    const escape = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    await step(() => window.dispatchEvent(escape));
    expect(escape.defaultPrevented).toBe(false);
    expect(nativeCalls()).toEqual([]);
  });
});

describe('clicks', () => {
  it.each([
    ['on the last pixel column', OVERLAY_AT.x + 359, OVERLAY_AT.y, false],
    ['one pixel right of it', OVERLAY_AT.x + 360, OVERLAY_AT.y, true],
    ['on the last pixel row', OVERLAY_AT.x, OVERLAY_AT.y + 149, false],
    ['one pixel above the window', OVERLAY_AT.x, OVERLAY_AT.y - 1, true],
  ])('a click %s stops: %s', async (_, x, y, stops) => {
    await startListening();
    await step(() => bridge.emitEvent('global-mouse-click', [x, y]));
    expect(current().isListening).toBe(!stops);
  });

  it('a click while the window cannot be read counts as outside; while idle nothing is asked', async () => {
    await mountConnected();
    await step(() => bridge.emitEvent('global-mouse-click', [OVERLAY_AT.x + 1, OVERLAY_AT.y + 1]));
    expect(nativeCalls()).toEqual([]);

    await pressHotkey();
    await advance(600);
    refuse('plugin:window|outer_size', 'Window is gone');
    await step(() => bridge.emitEvent('global-mouse-click', [OVERLAY_AT.x + 1, OVERLAY_AT.y + 1]));
    expect(current().isListening).toBe(false);
  });

  it.each([
    [null, ['stop_audio_capture', 'plugin:window|hide'], []],
    ['stop_audio_capture', ['stop_audio_capture'], [['[Frontend] Failed to hide stuck window:', 'No capture']]],
  ])('a click on the overlay while not listening stops capture and hides the window (%s failing)', async (failing, calls, lines) => {
    if (failing) refuse(failing, 'No capture');
    await mountConnected();
    await step(() => current().handleOverlayClick());
    expect(nativeCalls()).toEqual(calls);
    expect(frontendErrors()).toEqual(lines);
  });
});

describe('the heartbeat', () => {
  it('stops a running dictation only after a gap of more than 15 s, and never an idle one', async () => {
    await mountConnected();
    vi.setSystemTime(Date.now() + 16_000);
    await advance(5000);
    expect(nativeCalls()).toEqual([]);

    await pressHotkey();
    await advance(30_000);
    expect(current().isListening).toBe(true);

    vi.setSystemTime(Date.now() + 10_000);
    await advance(5000);
    expect(current().isListening).toBe(true);
    vi.setSystemTime(Date.now() + 11_000);
    await advance(5000);
    expect(current().isListening).toBe(false);
  });
});

describe('words the backend has not answered for', () => {
  /** The microphone delivers `packet` every 100 ms for `ms`, the clock moving with it. */
  async function speakFor(ms: number, packet: number[]) {
    for (let spoken = 0; spoken < ms; spoken += 100) {
      await step(() => bridge.emitEvent('audio-data', audioPayload(packet)));
      await advance(100);
    }
  }

  /** Stops by the hotkey and moves the clock in steps of 100 ms until the text is inserted; the time that took. */
  async function stopAndTimeInsertion(backend: (elapsed: number) => Promise<void> = async () => {}): Promise<number> {
    await pressHotkey();
    for (let elapsed = 0; elapsed <= 10_000; elapsed += 100) {
      if (injected().length > 0) return elapsed;
      await backend(elapsed);
      await advance(100);
    }
    throw new Error('nothing was inserted within 10 s');
  }

  it.each([
    { heard: 'speech', packet: SPEECH, warned: true },
    { heard: 'silence', packet: SILENCE, warned: false },
  ])('$heard unanswered for 5 s: warned $warned', async ({ packet, warned }) => {
    const { STALLED_MESSAGE, STALL_AFTER_MS } = { ...modules.controller, STALL_AFTER_MS: 5000 };
    await startListening();
    await speakFor(STALL_AFTER_MS - 200, packet);
    expect(current().connectionError).toBe('');
    await speakFor(400, packet);
    expect(current().connectionError).toBe(warned ? STALLED_MESSAGE : '');
    if (warned) expect(frontendErrors().map(([line]) => line)).toContain('[Frontend] Speech connection not answering; the audio is kept until it does');
    await say('answered');
    expect(current().connectionError).toBe('');
    expect(current().isListening).toBe(true);
  });

  it('after a stall the audio sent into the dead connection goes into the new session, and its words are inserted', async () => {
    await startListening();
    await speakFor(300, SPEECH);
    await say('before');
    const beforeStall = socket().audioSent().length;
    await speakFor(6000, SPEECH);
    expect(current().connectionError).toBe(modules.controller.STALLED_MESSAGE);
    // The client's ping timeout: the dead connection closes, and the client reconnects.
    await step(() => socket().drop('ping timeout'));
    await speakFor(300, SPEECH);
    await step(() => socket().accept());
    expect(current().connectionError).toBe('');
    await step(() => socket().send('flux:started'));
    const sent = socket().audioSent();
    // Every packet after the final went out again, those spoken while down included.
    expect(sent.length - beforeStall).toBe(60 + 60 + 3);
    await say('during the stall');
    await step(() => socket().send('flux:disconnected', { code: 1000, reason: 'Session stopped by client' }));
    await stopAndTimeInsertion();
    expect(injected().map(({ text }) => text)).toEqual(['before during the stall']);
  });

  it.each([
    { name: 'a confirmed end 1.5 s after the stop', at: 1500, answer: 'disconnected', earliest: 1500, latest: 1800 },
    { name: 'a last final 1 s after the stop, then quiet', at: 1000, answer: 'final', earliest: 1700, latest: 2000 },
    { name: 'no answer at all', at: -1, answer: 'none', earliest: 3000, latest: 3300 },
  ])('a stop waits for the last transcripts, at most 3 s: $name', async ({ at, answer, earliest, latest }) => {
    await startListening();
    await speakFor(500, SPEECH);
    await say('first words');
    await speakFor(500, SPEECH);
    const waited = await stopAndTimeInsertion(async (elapsed) => {
      if (elapsed !== at) return;
      await say('last words');
      if (answer === 'disconnected') await step(() => socket().send('flux:disconnected', { code: 1000, reason: 'Session stopped by client' }));
    });
    expect(waited).toBeGreaterThanOrEqual(earliest);
    expect(waited).toBeLessThanOrEqual(latest);
    expect(injected().map(({ text }) => text)).toEqual([answer === 'none' ? 'first words' : 'first words last words']);
  });

  it.each([
    { name: 'what was recognised lands and the rest is said not heard', before: 'kept words', message: 'REST_NOT_HEARD_MESSAGE', inserted: ['kept words'] },
    { name: 'nothing recognised: nothing lands and that is said', before: '', message: 'NOTHING_HEARD_MESSAGE', inserted: [] },
  ] as const)('a stop while the connection is stalled: $name', async ({ before, message, inserted }) => {
    await startListening();
    if (before) await say(before);
    await speakFor(6000, SPEECH);
    expect(current().connectionError).toBe(modules.controller.STALLED_MESSAGE);
    await pressHotkey();
    await advance(modules.controller.LAST_WORDS_LIMIT_MS + 200);
    expect(injected().map(({ text }) => text)).toEqual(inserted);
    expect(current()).toMatchObject({ isProcessing: false, connectionError: modules.controller[message] });
    // The overlay shows the message for a while after the insertion, then goes.
    const hides = () => callsSince('plugin:window|hide').length;
    expect(hides()).toBe(0);
    await advance(modules.controller.LOST_NOTICE_MS);
    expect(hides()).toBe(1);
  });
});

describe('style and reply context', () => {
  it.each([
    ['a selected style, no context', { selected: 'style-formal', clipboard: null, auto: false }, ['style-formal', undefined, undefined]],
    ['no style, a context and automatic rewrites: the default style with the context', { selected: null, clipboard: EMAIL, auto: true }, ['style-reply', 'email', 'Quarterly numbers']],
    ['no style, a context, no automatic rewrites: no rewrite', { selected: null, clipboard: EMAIL, auto: false }, null],
    ['a selected style and a context: the selected style, the context travels', { selected: 'style-formal', clipboard: EMAIL, auto: true }, ['style-formal', 'email', 'Quarterly numbers']],
  ] as const)('%s', async (_, { selected, clipboard, auto }, rewrite) => {
    auth.state.selected_style_id = selected;
    clipboardText = clipboard;
    await modules.settings.saveSettings({ ...modules.settings.getSettings(), autoTransformOnContext: auto });
    await startListening();
    await say('  see you at noon ');
    await pressHotkey();
    await advance(200);

    if (rewrite === null) {
      expect(auth.transform).not.toHaveBeenCalled();
      expect(injected()[0].text).toBe('see you at noon');
      expect(current().lastTransformInfo).toBeNull();
      return;
    }
    const [styleId, contextType, subject] = rewrite;
    expect(auth.transform).toHaveBeenCalledTimes(1);
    const [text, sentStyle, useRag, projectId, language, contextText, context] = auth.transform.mock.calls[0];
    expect([text, sentStyle, useRag, projectId, language]).toEqual(['see you at noon', styleId, false, undefined, 'en']);
    if (contextType) {
      expect(context).toEqual({ type: contextType });
      expect(contextText).toContain('Subject: Quarterly numbers');
      expect(current().replyContextInfo).toEqual({ type: contextType, subject });
    } else {
      expect([contextText, context]).toEqual([undefined, undefined]);
    }
    expect(injected()[0].text).toBe(`[${styleId}] see you at noon`);
    expect(current().lastTransformInfo).toEqual({ provider: 'stand-in', model: 'echo-1', ragEnabled: false, ragUsed: false });
  });

  it('shows "Applying style..." while the rewrite runs and sends retrieval, project and language from the settings', async () => {
    const reply = deferred<{ text: string }>();
    auth.transform.mockImplementationOnce(() => reply.promise);
    auth.state.selected_style_id = 'style-formal';
    await modules.settings.saveSettings({ ...modules.settings.getSettings(), useRag: true, projectId: 'p-7', language: 'de' });
    await startListening();
    await say('guten Tag');
    await pressHotkey();
    expect(current().transcript).toBe('Applying style...');
    expect(auth.transform.mock.calls[0].slice(0, 5)).toEqual(['guten Tag', 'style-formal', true, 'p-7', 'de']);
    expect(nativeCalls()).not.toContain('plugin:window|hide');

    await step(() => reply.resolve({ text: 'Guten Tag.' }));
    await advance(200);
    expect(injected()[0].text).toBe('Guten Tag.');
    // A rewrite that fell back to the raw text names no model.
    expect(current().lastTransformInfo).toEqual({ ragEnabled: true });
  });

  it.each([
    {
      name: 'throws: its line, no model shown',
      fail: () => auth.transform.mockRejectedValueOnce(new Error('offline')),
      lines: ['[Frontend] Style transformation failed:', '[Frontend] The style could not be applied; the dictation is inserted as recognised'],
      info: null,
    },
    {
      name: 'falls back to the raw text',
      fail: () => auth.transform.mockImplementationOnce(async (text: string) => modules.rewriteFallback.unchangedRewrite(text)),
      lines: ['[Frontend] The style could not be applied; the dictation is inserted as recognised'],
      info: { ragEnabled: false },
    },
  ])('a rewrite that $name: the raw text lands and the overlay says the style was not applied, for a while', async ({ fail, lines, info }) => {
    fail();
    auth.state.selected_style_id = 'style-formal';
    await startListening();
    await say('plain words');
    await pressHotkey();
    await advance(200);
    expect(injected()[0].text).toBe('plain words');
    expect(frontendErrors().map(([line]) => line)).toEqual(lines);
    expect(current().lastTransformInfo).toEqual(info);
    expect(current().connectionError).toBe(modules.controller.STYLE_NOT_APPLIED_MESSAGE);
    expect(callsSince('plugin:window|hide')).toEqual([]);
    await advance(modules.controller.LOST_NOTICE_MS);
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
  });

  it('a hotkey press while the rewrite runs starts nothing, is logged and answered in the overlay; the text then lands', async () => {
    const reply = deferred<{ text: string }>();
    auth.transform.mockImplementationOnce(() => reply.promise);
    auth.state.selected_style_id = 'style-formal';
    await startListening();
    await say('plain words');
    await pressHotkey();
    expect(current().transcript).toBe(modules.controller.APPLYING_STYLE_TEXT);
    await advance(600);
    await pressHotkey();
    expect(current().connectionError).toBe(modules.controller.STILL_INSERTING_MESSAGE);
    expect(frontendErrors().map(([line]) => line)).toContain(
      '[Frontend] Hotkey pressed while the last dictation is still being inserted; no new dictation started',
    );
    expect(callsSince('start_audio_capture')).toEqual([]);
    await step(() => reply.resolve({ text: 'Plain words.' }));
    await advance(200);
    expect(injected().map(({ text }) => text)).toEqual(['Plain words.']);
  });

  it('without an access token nothing is rewritten', async () => {
    auth.state.selected_style_id = 'style-formal';
    await startListening();
    auth.state.access_token = null;
    await say('raw');
    await pressHotkey();
    await advance(200);
    expect(auth.transform).not.toHaveBeenCalled();
    expect(injected()[0].text).toBe('raw');
  });

  it('reads the clipboard at the stop only when the start found no context, and keeps the context after the stop', async () => {
    clipboardText = EMAIL;
    await startListening();
    expect(current().replyContextInfo).toEqual({ type: 'email', subject: 'Quarterly numbers' });
    await say('first');
    await pressHotkey();
    await advance(200);
    expect(callsSince('plugin:clipboard-manager|read_text')).toHaveLength(0);
    expect(current().replyContextInfo).toEqual({ type: 'email', subject: 'Quarterly numbers' });

    clipboardText = 'short';
    await advance(600);
    await pressHotkey();
    expect(current().replyContextInfo).toBeNull();
    await say('second');
    clipboardText = 'Please review the thread before the meeting tomorrow';
    await advance(600);
    await pressHotkey();
    expect(current().replyContextInfo).toEqual({ type: 'message', platform: 'slack' });
  });
});

describe('events, hotkey and lifecycle', () => {
  it('shows the level, the silence warning and the device, whether or not a dictation runs', async () => {
    await mountConnected();
    await step(() => {
      bridge.emitEvent('audio-level', -23.5);
      bridge.emitEvent('audio-device-info', 'USB Microphone');
      bridge.emitEvent('audio-silence-warning', null);
    });
    expect(current()).toMatchObject({ audioLevel: -23.5, audioDevice: 'USB Microphone', showMicWarning: true });
    await step(() => bridge.emitEvent('audio-detected', null));
    expect(current().showMicWarning).toBe(false);
    await step(() => bridge.emitEvent('audio-silence-warning', null));
    await step(() => current().dismissMicWarning());
    expect(current().showMicWarning).toBe(false);
  });

  it('registers the settings hotkey, again after each save, and releases it at teardown', async () => {
    await mountConnected();
    await step(() => modules.settings.saveSettings({ ...modules.settings.getSettings(), hotkey: 'ctrl_alt_v' }));
    await step(() => modules.settings.saveSettings({ ...modules.settings.getSettings(), hotkey: 'no_such_key' }));
    const registered = bridge.callsOf('plugin:global-shortcut|register').map(({ shortcuts }) => shortcuts);
    expect(registered).toEqual([['Super+Alt+V'], ['Ctrl+Alt+V']]);
    expect(frontendErrors()).toEqual([['[Frontend] Failed to register global hotkey:', new Error('Unsupported hotkey: no_such_key')]]);

    await step(() => modules.settings.saveSettings({ ...modules.settings.getSettings(), hotkey: 'ctrl_shift_v' }));
    await step(() => hook?.unmount());
    expect(bridge.callsOf('plugin:global-shortcut|unregister').at(-1)).toEqual({ shortcuts: ['Ctrl+Shift+V'] });
  });

  it('sends only "flux:stop" when the page unloads during a dictation', async () => {
    await startListening();
    await step(() => window.dispatchEvent(new Event('beforeunload')));
    expect(socket().emittedEvents().at(-1)).toBe('flux:stop');
    expect(nativeCalls()).toEqual([]);
  });

  it.each([
    ['while idle', async () => mountConnected()],
    [
      'while a dictation waits for its socket',
      async () => {
        await mount();
        await pressHotkey();
        expect(current().isListening).toBe(true);
      },
    ],
  ])('sends nothing when the page unloads %s', async (_, arrange) => {
    await arrange();
    await step(() => window.dispatchEvent(new Event('beforeunload')));
    expect(socket().emittedEvents()).not.toContain('flux:stop');
  });

  it('takes every listener, the timer and the socket down at teardown', async () => {
    await mountConnected();
    const events = ['audio-data', 'audio-level', 'toggle-dictation', 'global-mouse-click'];
    expect(events.map((event) => bridge.listenerCount(event))).toEqual([1, 1, 1, 1]);
    await step(() => hook?.unmount());
    expect(events.map((event) => bridge.listenerCount(event))).toEqual([0, 0, 0, 0]);
    expect(socket().disconnected).toBe(true);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a reconnect asked for during a dictation waits until the stop has ended', async () => {
    await startListening();
    await say('kept');
    await step(() => auth.notify());
    expect(sockets.sockets).toHaveLength(1);
    await pressHotkey();
    await advance(200);
    expect(injected()[0].text).toBe('kept');
    expect(sockets.sockets).toHaveLength(2);
    expect(sockets.sockets[0].disconnected).toBe(true);
  });

  it('a reconnection during a dictation opens a new speech session; the words of both sessions are inserted', async () => {
    await startListening();
    await say('hello world');
    await say('how are', false);
    await step(() => socket().drop());
    await step(() => socket().accept());
    expect(socket().emittedEvents().filter((event) => event === 'flux:start')).toHaveLength(2);
    await step(() => socket().send('flux:started'));
    // The interim's audio went into the new session again, which reads it anew.
    expect(current().transcript).toBe('hello world');
    await say('how are you today');
    expect(current().transcript).toBe('hello world how are you today');
    await pressHotkey();
    await advance(200);
    expect(injected().map(({ text }) => text)).toEqual(['hello world how are you today']);
  });

  it('a connection that cannot come back ends the dictation: what was recognised is inserted and the error stays shown', async () => {
    await startListening();
    await say('before the outage');
    await step(() => socket().drop());
    await step(() => socket().giveUp());
    await advance(200);
    expect(callsSince('stop_audio_capture')).toHaveLength(1);
    expect(callsSince('stop_mouse_hook_cmd')).toHaveLength(1);
    expect(injected().map(({ text }) => text)).toEqual(['before the outage']);
    expect(current()).toMatchObject({ isListening: false, isProcessing: false, connectionError: CONNECTION_LOST });
    // The overlay stays on screen with the message for a while, then goes.
    expect(callsSince('plugin:window|hide')).toEqual([]);
    await advance(modules.controller.LOST_NOTICE_MS - 1000);
    expect(callsSince('plugin:window|hide')).toEqual([]);
    expect(current().connectionError).toBe(CONNECTION_LOST);
    await advance(1000);
    expect(callsSince('plugin:window|hide')).toHaveLength(1);
    expect(current().connectionError).toBe('');
  });

  it.each([
    ['a click on the overlay', () => current().handleOverlayClick(), 1],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })), 1],
    // The dialog owns the window: its time on screen is not the message's to end.
    ['a dialog opened meanwhile', () => current().holdStarts(true), 0],
  ])('the message of a lost dictation goes with %s, and its time on screen hides nothing after', async (_, act, hides) => {
    await startListening();
    await say('before the outage');
    await step(() => socket().drop());
    await step(() => socket().giveUp());
    await advance(200);
    expect(injected()).toHaveLength(1);
    await step(act);
    if (hides > 0) expect(current().connectionError).toBe('');
    await advance(modules.controller.LOST_NOTICE_MS);
    expect(current().connectionError).toBe('');
    expect(callsSince('plugin:window|hide')).toHaveLength(hides);
  });

  it('a new start after a lost dictation keeps its overlay: the message goes and its time on screen hides nothing', async () => {
    await startListening();
    await say('before the outage');
    await step(() => socket().drop());
    await step(() => socket().giveUp());
    await advance(600);
    await pressHotkey();
    await step(() => socket().accept());
    expect(current()).toMatchObject({ isListening: true, connectionError: '' });
    await advance(modules.controller.LOST_NOTICE_MS + 1000);
    expect(current().isListening).toBe(true);
    expect(callsSince('plugin:window|hide')).toEqual([]);
  });

  it('"flux:auto_stopped" ends the dictation without inserting', async () => {
    await startListening();
    await say('half a thought');
    await step(() => socket().send('flux:auto_stopped', { reason: 'silence', message: 'No speech' }));
    await advance(1000);
    expect(current()).toMatchObject({ isListening: false, isProcessing: false, transcript: '' });
    expect(nativeCalls()).toEqual(['stop_mouse_hook_cmd', 'stop_audio_capture', 'plugin:window|hide']);
    expect(socket().emittedEvents()).not.toContain('flux:stop');
    await advance(600);
    await pressHotkey();
    expect(current().isListening).toBe(true);
  });

  it('a failing cleanup after "flux:auto_stopped" is written, skips the rest and still ends the dictation', async () => {
    await startListening();
    await say('half a thought');
    refuse('stop_audio_capture', 'No capture running');
    await step(() => socket().send('flux:auto_stopped'));
    await advance(1000);
    expect(frontendErrors()).toEqual([['[Frontend] Cleanup after auto-stop failed:', 'No capture running']]);
    expect(bridge.callsOf('plugin:window|hide')).toHaveLength(0);
    expect(current()).toMatchObject({ isListening: false, isProcessing: false, transcript: '' });
    bridge.answer({ stop_audio_capture: () => null });
    await advance(600);
    await pressHotkey();
    expect(current().isListening).toBe(true);
  });

  it('"flux:auto_stopped" without a dictation takes nothing back', async () => {
    await mountConnected();
    await step(() => socket().send('flux:auto_stopped'));
    expect(nativeCalls()).toEqual([]);
  });

  it('a reconnect asked for during a dictation runs once the backend has stopped it', async () => {
    await startListening();
    await step(() => auth.notify());
    expect(sockets.sockets).toHaveLength(1);
    await step(() => socket().send('flux:auto_stopped'));
    await advance(1000);
    expect(sockets.sockets).toHaveLength(2);
    expect(sockets.sockets[0].disconnected).toBe(true);
  });

  it('lists the audio devices and chooses one; failures are written', async () => {
    const devices = [{ name: 'USB Microphone', is_default: false, is_selected: true, description: 'USB Microphone' }];
    bridge.answer({ list_audio_devices_cmd: () => devices, set_audio_device_cmd: () => null });
    await mountConnected();
    await step(() => void current().setAudioDevice('USB Microphone'));
    expect(bridge.callsOf('set_audio_device_cmd')).toEqual([{ deviceName: 'USB Microphone' }]);
    expect(current().audioDevices).toEqual(devices);

    refuse('set_audio_device_cmd', 'Device not found: Nope');
    refuse('list_audio_devices_cmd', 'No audio host');
    await step(() => void current().setAudioDevice('Nope'));
    await step(() => void current().loadAudioDevices());
    expect(frontendErrors()).toEqual([
      ['[Frontend] Failed to set audio device:', 'Device not found: Nope'],
      ['[Frontend] Failed to load audio devices:', 'No audio host'],
    ]);
  });
});
