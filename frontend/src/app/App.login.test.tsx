// A login completed through a login link, in the root component, against the real stand-in
// backend behind the page's one session service.
import { act, cleanup, render, screen } from '@testing-library/react';
import type { ComponentType } from 'react';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { installFakeSessionStore, type FakeSessionStore } from '../test/fakeSessionStore';
import { StandInBackend } from '../test/standInBackend';

let backend: StandInBackend;
let bridge: FakeBridge;
let store: FakeSessionStore;
let App: ComponentType;

beforeAll(async () => {
  backend = await StandInBackend.start();
});
afterAll(async () => {
  await backend.stop();
});

beforeEach(async () => {
  await backend.reset();
  vi.stubGlobal('__BACKEND_URL__', backend.url);
  vi.resetModules();
  ({ App } = await import('./App'));
  bridge = installFakeBridge({
    'plugin:window|set_size': () => null,
    'plugin:window|center': () => null,
    'plugin:window|show': () => null,
    'plugin:window|set_focus': () => null,
    'plugin:window|hide': () => null,
    'plugin:global-shortcut|register': () => null,
    'plugin:global-shortcut|unregister': () => null,
    'plugin:global-shortcut|is_registered': () => false,
  });
  store = installFakeSessionStore(bridge);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  await (await import('./loginLinkInbox')).loginLinkInbox.close();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

it('a completed login closes the login dialog, counts the user as logged in and hides the window at overlay size', async () => {
  const inbox = (await import('./loginLinkInbox')).loginLinkInbox;
  inbox.open();
  render(<App />);
  expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
  await vi.waitFor(() => expect(bridge.listenerCount('deep-link-received')).toBe(1), 10_000);
  const { login_url } = await backend.control<{ login_url: string }>('POST', '/tokens', {});
  bridge.calls.length = 0;

  await act(async () => {
    bridge.emitEvent('deep-link-received', { urls: [login_url] });
  });

  await vi.waitFor(() => expect(screen.queryByRole('dialog', { name: 'Login to Quillmarch' })).toBeNull(), 10_000);
  await vi.waitFor(
    () =>
      expect(
        bridge.calls
          .filter((call) => call.cmd === 'plugin:window|set_size' || call.cmd === 'plugin:window|hide')
          .map((call) => call.cmd),
      ).toEqual(['plugin:window|set_size', 'plugin:window|hide']),
    10_000,
  );
  expect(bridge.callsOf('plugin:window|set_size')).toEqual([{ label: 'main', value: { Logical: { width: 360, height: 150 } } }]);
  expect(store.state.user?.email).toBe('test.user@example.com');
  // Logged in: the overlay's status line names the hotkey instead.
  expect(screen.queryByText('Not logged in')).toBeNull();
});
