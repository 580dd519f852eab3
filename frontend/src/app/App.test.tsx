import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually } from '../test/deadlines';
import { CommandError, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { windowOperations as operationsOf } from '../test/windowOperations';
import { installFakeSessionStore } from '../test/fakeSessionStore';
import { App } from './App';
import { loginLinkInbox } from './loginLinkInbox';

const CALLBACK = 'quillmarch://auth/callback';

let bridge: FakeBridge;
let consoleError: ReturnType<typeof vi.spyOn>;
let consoleLog: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = installFakeBridge({
    'plugin:window|set_size': () => null,
    'plugin:window|center': () => null,
    'plugin:window|show': () => null,
    'plugin:window|set_focus': () => null,
    'plugin:window|hide': () => null,
    // The dictation controller registers the hotkey when the root mounts.
    'plugin:global-shortcut|register': () => null,
    'plugin:global-shortcut|unregister': () => null,
    'plugin:global-shortcut|is_registered': () => false,
  });
  installFakeSessionStore(bridge);
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(async () => {
  cleanup();
  await loginLinkInbox.close();
  bridge.uninstall();
  vi.restoreAllMocks();
});

/** The window operations, in order, as "name" or "set_size WxH". */
const windowOperations = () => operationsOf(bridge);

function renderApp() {
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return userEvent.setup();
}

const listening = (event: string) => eventually(() => expect(bridge.listenerCount(event)).toBe(1));

async function renderedAndListening() {
  const user = renderApp();
  await listening('about:open-requested');
  await listening('deep-link-received');
  return user;
}

const errorLines = () => consoleError.mock.calls.map((values) => values.map(String).join(' '));

describe('App at start', () => {
  it('opens the login dialog on a centred, focused window when no login is stored', async () => {
    renderApp();

    expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
    expect(windowOperations()).toEqual(['set_size 420x650', 'center', 'show', 'set_focus']);
    expect(consoleLog).toHaveBeenCalledWith('[App] Show login dialog event received');
    expect(bridge.callsOf('plugin:event|emit')).toEqual([{ event: 'auth:show-login-dialog' }]);
  });

  it('listens to each of its events once, also when mounted twice in development', async () => {
    await renderedAndListening();
    for (const event of ['style:changed', 'auth:show-login-dialog', 'settings:open-requested', 'about:open-requested']) {
      expect(bridge.listenerCount(event)).toBe(1);
    }
  });
});

describe('App dialogs', () => {
  it('opens the about dialog from the tray and, closed, puts the window back to overlay size and hides it', async () => {
    const user = await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    bridge.calls.length = 0;

    await act(async () => {
      bridge.emitEvent('about:open-requested');
    });
    expect(screen.getByRole('dialog', { name: 'Quillmarch Tide' })).toBeTruthy();
    expect(consoleLog).toHaveBeenCalledWith('[App] Show about dialog event received');
    // The tray placed the window already.
    expect(windowOperations()).toEqual([]);

    await user.click(document.querySelector('.about-dialog-overlay')!);
    expect(screen.queryByRole('dialog', { name: 'Quillmarch Tide' })).toBeNull();
    await eventually(() => expect(windowOperations()).toEqual(['set_size 360x150', 'hide']));
    // The login dialog under it keeps its flag, for the next time the window shows.
    expect(screen.getByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
  });

  it('closes the login dialog even when the window cannot be put back', async () => {
    const user = await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    bridge.answer({
      'plugin:window|set_size': () => {
        throw 'window gone';
      },
    });
    bridge.calls.length = 0;

    // The action row's "Close", after the close button in the corner.
    await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);

    expect(screen.queryByRole('dialog', { name: 'Login to Quillmarch' })).toBeNull();
    await eventually(() =>
      expect(errorLines()).toEqual(['[App] Failed to return the window to overlay size: window gone']),
    );
    expect(windowOperations()).toEqual(['set_size 360x150']);
  });

  it('notes a settings request, and the overlay under the open dialog takes no focus until it closes', async () => {
    const user = await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
    const overlay = document.querySelector('.overlay-container')!;
    expect(overlay.hasAttribute('inert')).toBe(false);

    await act(async () => {
      bridge.emitEvent('settings:open-requested');
    });
    expect(consoleLog).toHaveBeenCalledWith('[App] Show settings dialog event received');
    expect(overlay.hasAttribute('inert')).toBe(true);

    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();
    expect(overlay.hasAttribute('inert')).toBe(false);
  });
});

describe('App login links', () => {
  it.each([
    {
      name: 'an error with a description is logged with both and saves nothing',
      urls: [`${CALLBACK}?error=access_denied&error_description=The+user+said+no.`],
      lines: ['[App] OAuth error: access_denied The user said no.'],
    },
    {
      name: 'an error stops the event: a later link is not looked at',
      urls: [`${CALLBACK}?error=access_denied`, `${CALLBACK}?access_token=access-0123456789&refresh_token=refresh-0123456789`],
      lines: ['[App] OAuth error: access_denied '],
    },
    {
      name: 'a link without its refresh token is reported and the next one is looked at',
      urls: [`${CALLBACK}?access_token=access-0123456789`, `${CALLBACK}?error=second`],
      lines: ['[App] Deep link missing tokens', '[App] OAuth error: second '],
    },
    {
      name: 'a link that is not the login callback is skipped',
      urls: ['quillmarch://settings?access_token=access-0123456789&refresh_token=refresh-0123456789'],
      lines: [],
    },
    {
      name: 'tokens the session service refuses keep the dialog open',
      urls: [`${CALLBACK}?access_token=short&refresh_token=refresh-0123456789`],
      lines: ['[App] Login failed after receiving tokens: Access token appears to be invalid or empty'],
    },
  ])('$name', async ({ urls, lines }) => {
    await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    bridge.calls.length = 0;

    await act(async () => {
      bridge.emitEvent('deep-link-received', { urls });
    });

    await eventually(() => expect(errorLines()).toEqual(lines));
    expect(bridge.callsOf('save_tokens_cmd')).toEqual([]);
    expect(windowOperations()).toEqual([]);
    expect(screen.getByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
    // Neither the payload nor a token reaches a log line.
    expect(errorLines().join('\n')).not.toMatch(/0123456789|short/);
  });

  it('takes a link that came before it was mounted', async () => {
    loginLinkInbox.open();
    await listening('deep-link-received');
    bridge.emitEvent('deep-link-received', { urls: [`${CALLBACK}?error=early`] });

    renderApp();

    await eventually(() => expect(errorLines()).toEqual(['[App] OAuth error: early ']));
  });
});

/** Closes the login dialog the start shows and opens the settings from the tray, as a user would. */
async function openSettingsOverTheLoginDialog(user: ReturnType<typeof userEvent.setup>): Promise<void> {
  await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
  await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
  await act(async () => {
    bridge.emitEvent('settings:open-requested');
  });
  bridge.calls.length = 0;
}

describe('App when a view cannot be drawn', () => {
  it('closes only the failing dialog, writes why, and the triggers still work', async () => {
    // A device record whose description is no text cannot be drawn as an option.
    bridge.answer({
      list_audio_devices_cmd: () => [{ name: 'usb_mic', description: { bad: true }, is_default: false, is_selected: true }],
    });
    const user = await renderedAndListening();
    await openSettingsOverTheLoginDialog(user);

    await user.click(screen.getByRole('tab', { name: 'Audio' }));

    await eventually(() => expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull());
    await eventually(() => expect(windowOperations()).toEqual(['set_size 360x150', 'hide']));
    expect(errorLines().filter((line) => line.startsWith('[App] A view failed'))).toEqual([
      expect.stringMatching(/^\[App\] A view failed to render and was closed: settings dialog /),
    ]);
    // The overlay is still there, and the tray's trigger still reaches the dictation (here:
    // nobody is logged in, so it asks for a login).
    expect(document.querySelector('.overlay-container')).not.toBeNull();
    await act(async () => {
      bridge.emitEvent('toggle-dictation');
    });
    expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();

    // Once the devices can be drawn, the dialog opens again with them.
    bridge.answer({
      list_audio_devices_cmd: () => [{ name: 'usb_mic', description: 'USB Mic', is_default: true, is_selected: true }],
    });
    await act(async () => {
      bridge.emitEvent('settings:open-requested');
    });
    expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeTruthy();
    await user.click(screen.getByRole('tab', { name: 'Audio' }));
    expect(await screen.findByRole('option', { name: 'USB Mic (Default)' })).toBeTruthy();
  });
});

describe('App with a dialog open', () => {
  it('a toggle starts nothing while the settings dialog is open, and starts as usual once it is closed', async () => {
    // Toggles closer than the debounce are ignored; the clock is moved past it between them.
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const user = await renderedAndListening();
      await openSettingsOverTheLoginDialog(user);

      vi.setSystemTime(Date.now() + 1000);
      await act(async () => {
        bridge.emitEvent('toggle-dictation');
      });
      await user.keyboard('{Escape}');
      expect(screen.queryByRole('dialog', { name: 'Settings' })).toBeNull();

      // Nobody is logged in: a toggle that starts asks for a login.
      vi.setSystemTime(Date.now() + 1000);
      await act(async () => {
        bridge.emitEvent('toggle-dictation');
      });
      expect(await screen.findByRole('dialog', { name: 'Login to Quillmarch' })).toBeTruthy();
      expect(bridge.callsOf('plugin:event|emit')).toEqual([{ event: 'auth:show-login-dialog' }]);
      expect(windowOperations()).toEqual(['set_size 360x150', 'hide', 'set_size 420x650', 'center', 'show', 'set_focus']);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('App when a login cannot be stored', () => {
  it('the login dialog says why, and forgets it when it is closed', async () => {
    bridge.answer({
      save_tokens_cmd: () => {
        throw new CommandError('Failed to save auth.json: No space left on device');
      },
    });
    const user = await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });

    await act(async () => {
      // A link of its own: the inbox drops a link it has seen shortly before.
      bridge.emitEvent('deep-link-received', {
        urls: [`${CALLBACK}?access_token=access-full-disk-1&refresh_token=refresh-full-disk-1`],
      });
    });

    const dialog = screen.getByRole('dialog', { name: 'Login to Quillmarch' });
    expect((await within(dialog).findByRole('alert')).textContent).toBe(
      'The login could not be stored: Failed to save auth.json: No space left on device',
    );
    expect(bridge.callsOf('logout_cmd')).toEqual([{}]);
    await user.click(screen.getAllByRole('button', { name: 'Close' }).at(-1)!);
    await act(async () => {
      bridge.emitEvent('auth:show-login-dialog');
    });
    const reopened = await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    expect(within(reopened).queryByRole('alert')).toBeNull();
  });
});

describe('App and the tray', () => {
  it('reads the selected style again on "style:changed", whatever its payload', async () => {
    await renderedAndListening();
    await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    await eventually(() => expect(bridge.listenerCount('style:changed')).toBe(1));
    bridge.calls.length = 0;

    await act(async () => {
      bridge.emitEvent('style:changed', null);
    });

    await eventually(() => expect(bridge.callsOf('get_selected_style_cmd')).toEqual([{}]));
  });
});

describe('App when the stored login could not be read', () => {
  it.each([
    { unreadable: true, note: 'Your saved login could not be read, so you need to log in again.' },
    { unreadable: false, note: null },
  ])('the login dialog at start shows the note: $unreadable', async ({ unreadable, note }) => {
    installFakeSessionStore(bridge, { stored_login_unreadable: unreadable });
    await renderedAndListening();

    const dialog = await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    expect(within(dialog).queryByRole('note')?.textContent ?? null).toBe(note);
  });

  it('asks the native side again at each opening, so a login made since ends the note', async () => {
    const store = installFakeSessionStore(bridge, { stored_login_unreadable: true });
    const user = await renderedAndListening();
    const dialog = await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    await within(dialog).findByRole('note');

    store.state.stored_login_unreadable = false;
    await user.click(within(dialog).getAllByRole('button', { name: 'Close' }).at(-1)!);
    await act(async () => {
      bridge.emitEvent('auth:show-login-dialog');
    });

    const reopened = await screen.findByRole('dialog', { name: 'Login to Quillmarch' });
    expect(within(reopened).queryByRole('note')).toBeNull();
  });
});
