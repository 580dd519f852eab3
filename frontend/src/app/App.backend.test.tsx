// The root component against the real stand-in backend behind the page's one session service
// and its speech connection: a login completed through a login link, a session the backend no
// longer renews, and a dialog closed while a dictation runs.
import { act, cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually, HEAVY_TEST_MS } from '../test/deadlines';
import { installFakeBridge, type Answer, type FakeBridge } from '../test/fakeBridge';
import { windowOperations as operationsOf } from '../test/windowOperations';
import { installFakeSessionStore, type FakeSessionStore } from '../test/fakeSessionStore';
import { settleReal } from '../test/realTime';
import { StandInBackend } from '../test/standInBackend';
import { FIRST_CHECK_DELAY_MS } from '../session/useSessionKeepAlive';
import { MONITOR } from '../test/monitor';

const USER = { id: 'user-1', email: 'test.user@example.com', name: 'Test User', profileImage: null };

let backend: StandInBackend;
let bridge: FakeBridge;
let store: FakeSessionStore;
let App: ComponentType;
let errors: string[];

beforeAll(async () => {
  backend = await StandInBackend.start();
});
afterAll(async () => {
  await backend.stop();
});

beforeEach(async () => {
  await backend.reset();
  vi.stubGlobal('__BACKEND_URL__', backend.url);
  // The toggle time and the settings are the page's own: each test gets fresh ones.
  vi.resetModules();
  ({ App } = await import('./App'));
  const ok: Answer = () => null;
  bridge = installFakeBridge({
    'plugin:window|set_size': ok,
    'plugin:window|center': ok,
    'plugin:window|show': ok,
    'plugin:window|set_focus': ok,
    'plugin:window|hide': ok,
    'plugin:window|available_monitors': () => [MONITOR],
    'plugin:window|set_position': ok,
    'plugin:global-shortcut|register': ok,
    'plugin:global-shortcut|unregister': ok,
    'plugin:global-shortcut|is_registered': () => false,
    save_focused_window_cmd: ok,
    // It answers at once; the microphone then reports that it delivers.
    start_audio_capture: () => {
      bridge.emitEvent('audio-capture-state', { state: 'streaming', message: null });
      return 'Test Microphone';
    },
    stop_audio_capture: ok,
    start_mouse_hook_cmd: ok,
    stop_mouse_hook_cmd: ok,
    get_cursor_position_cmd: () => [100, 200],
    list_audio_devices_cmd: () => [],
  });
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values.map(String).join(' ')));
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(async () => {
  vi.useRealTimers();
  cleanup();
  await (await import('./loginLinkInbox')).loginLinkInbox.close();
  bridge.uninstall();
  // The keep-alive's first check still runs a second after the unmounted App's mount. Run in the
  // next test, it would find that test's session and act on it with this App's callbacks (ask for a
  // login, say); run now, it finds no native side and ends. Timers of equal delay run in the order
  // they were set, so it has run once this one has.
  await new Promise((resolve) => setTimeout(resolve, FIRST_CHECK_DELAY_MS));
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** The window operations, in order, as "name" or "set_size WxH". */
const windowOperations = () => operationsOf(bridge);

/** How many speech connections the backend has accepted. */
async function speechConnections(): Promise<number> {
  return (await backend.control<{ connections: unknown[] }>('GET', '/record')).connections.length;
}

const loginRequests = () => bridge.callsOf('plugin:event|emit').filter(({ event }) => event === 'auth:show-login-dialog');

describe('App logging in', () => {
  it('a completed login closes the login dialog, counts the user as logged in and hides the window at overlay size', async () => {
    store = installFakeSessionStore(bridge);
    const inbox = (await import('./loginLinkInbox')).loginLinkInbox;
    inbox.open();
    render(<App />);
    expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
    await eventually(() => expect(bridge.listenerCount('deep-link-received')).toBe(1));
    const { login_url } = await backend.control<{ login_url: string }>('POST', '/tokens', {});
    bridge.calls.length = 0;

    await act(async () => {
      bridge.emitEvent('deep-link-received', { urls: [login_url] });
    });

    await eventually(() => expect(screen.queryByRole('dialog', { name: 'Login to Quillmarch' })).toBeNull());
    await eventually(() => expect(windowOperations()).toEqual(['set_size 360x150', 'hide']));
    expect(store.state.user?.email).toBe('test.user@example.com');
    // Logged in: the overlay's status line names the hotkey instead.
    expect(screen.queryByText('Not logged in')).toBeNull();
  });

  it('a login that completes after the user opened the settings from the tray leaves the settings on screen', async () => {
    store = installFakeSessionStore(bridge);
    const inbox = (await import('./loginLinkInbox')).loginLinkInbox;
    inbox.open();
    render(<App />);
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    await eventually(() => expect(bridge.listenerCount('deep-link-received')).toBe(1));
    await eventually(() => expect(bridge.listenerCount('settings:open-requested')).toBe(1));
    const { login_url } = await backend.control<{ login_url: string }>('POST', '/tokens', {});

    // The link arrives, and before its completion ends the user picks Settings in the tray.
    await act(async () => {
      bridge.emitEvent('deep-link-received', { urls: [login_url] });
      bridge.emitEvent('settings:open-requested');
    });
    bridge.calls.length = 0;

    // The completion's last steps read the selected style, close the login dialog and would
    // then put the window back to overlay size and hide it.
    // Should the login not end, what the page asked of the native side and the backend says where it stopped.
    const progress = async () =>
      [
        ...errors,
        `native: ${bridge.calls.map(({ cmd }) => cmd).join(', ')}`,
        `backend: ${(await backend.requests()).map(({ method, path }) => `${method} ${path}`).join(', ')}`,
      ].join('\n');
    await eventually(() => expect(store.state.user?.email).toBe('test.user@example.com')).catch(async (error: unknown) => {
      throw new Error(`the login did not end:\n${await progress()}`, { cause: error });
    });
    await eventually(() => expect(bridge.callsOf('get_selected_style_cmd')).not.toEqual([]));
    await eventually(() => expect(screen.queryByRole('dialog', { name: 'Login to Quillmarch' })).toBeNull());
    await settleReal(200);
    expect(screen.getByRole('dialog', { name: 'Settings' })).toBeTruthy();
    expect(windowOperations()).not.toContain('hide');
  });
});

describe('App keeping the session alive', () => {
  it('asks for a login and counts the user as logged out once the backend no longer renews an expired token', async () => {
    // The access token has expired and the backend does not know the refresh token (any more).
    const { access_token } = await backend.issueTokens({ accessTokenTtlSeconds: -1 });
    store = installFakeSessionStore(bridge, { user: USER, access_token, refresh_token: 'refresh-the-backend-forgot' });
    const user = userEvent.setup();
    render(<App />);

    // At start both tokens are still stored, so the start-up check leaves the login prompt to
    // the keep-alive; its first check finds the token expired and unrenewable.
    expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' }, { timeout: 20_000 })).toBeTruthy();
    expect(loginRequests()).not.toEqual([]);
    expect(errors).toContain('[SessionManager] Token expired and refresh failed');
    // Closed without logging in, the overlay says so: the page no longer counts the user as logged in.
    await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
    expect(await screen.findByText('Not logged in')).toBeTruthy();
  });
});

describe('App with a dictation running', () => {
  it('a dialog closed during a dictation puts the window back to overlay size and leaves it on screen', async () => {
    const pair = await backend.issueTokens();
    store = installFakeSessionStore(bridge, { user: USER, ...pair });
    const user = userEvent.setup();
    render(<App />);
    await eventually(() => expect(bridge.listenerCount('settings:open-requested')).toBe(1));
    // The user dictates once the program is connected to the speech service.
    await eventually(async () => expect(await speechConnections()).toBeGreaterThan(0));

    await act(async () => {
      bridge.emitEvent('toggle-dictation');
    });
    // The speech session has started once the mouse hook is on.
    await eventually(() => expect(bridge.callsOf('start_mouse_hook_cmd')).toHaveLength(1));
    expect(screen.getByRole('img', { name: 'Listening' })).toBeTruthy();
    await act(async () => {
      bridge.emitEvent('settings:open-requested');
    });
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeTruthy();
    bridge.calls.length = 0;

    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    await eventually(() => expect(windowOperations()).toEqual(['set_size 360x150']));
    expect(screen.getByRole('img', { name: 'Listening' })).toBeTruthy();

    // A click on the overlay stops the dictation, and only that hides the window: a hide from
    // the closed dialog would have come before it.
    await user.click(screen.getByText('Click to stop'));
    await eventually(() => expect(bridge.callsOf('stop_audio_capture')).toHaveLength(1));
    await eventually(() => expect(windowOperations()).toEqual(['set_size 360x150', 'hide']));
  });
  it('a session the keep-alive finds gone ends the dictation first, its text inserted, then asks for a login', async () => {
    // The access token is good for the dictation's start; the refresh token is one the backend does not know.
    const { access_token } = await backend.issueTokens({ accessTokenTtlSeconds: 3600 });
    store = installFakeSessionStore(bridge, { user: USER, access_token, refresh_token: 'refresh-the-backend-forgot' });
    bridge.answer({ inject_text_cmd: () => null });
    await backend.control('PUT', '/script', {
      steps: [{ afterStartMs: 0, event: 'flux:transcript', payload: { transcript: 'words so far', isFinal: true, turnEvent: 'EndOfTurn' } }],
    });
    render(<App />);
    // The keep-alive's first check runs a second after the mount: it must have read the clock before
    // the clock is moved on below. Timers of equal delay run in the order they were set, so it has
    // once this one has.
    await new Promise((resolve) => setTimeout(resolve, FIRST_CHECK_DELAY_MS));
    await eventually(() => expect(bridge.listenerCount('toggle-dictation')).toBe(1));
    await eventually(async () => expect(await speechConnections()).toBeGreaterThan(0));
    await act(async () => {
      bridge.emitEvent('toggle-dictation');
    });
    await eventually(() => expect(screen.getByText('words so far')).toBeTruthy());
    expect(loginRequests()).toEqual([]);

    // Two hours later the page comes back into view: the keep-alive finds the token expired and
    // its renewal refused.
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.now() + 2 * 3600_000);
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));

    await eventually(() => expect(loginRequests()).not.toEqual([]));
    const order = bridge.calls
      .map((call) => (call.cmd === 'plugin:event|emit' ? String(call.args.event) : call.cmd))
      .filter((name) => ['stop_mouse_hook_cmd', 'stop_audio_capture', 'inject_text_cmd', 'auth:show-login-dialog'].includes(name));
    expect(order).toEqual(['stop_mouse_hook_cmd', 'stop_audio_capture', 'inject_text_cmd', 'auth:show-login-dialog']);
    expect(bridge.callsOf('inject_text_cmd').map(({ text }) => text)).toEqual(['words so far']);
    expect(errors).toContain('[SessionManager] Token expired and refresh failed');
  }, HEAVY_TEST_MS);
});
