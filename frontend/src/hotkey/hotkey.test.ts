import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';

const REGISTER = 'plugin:global-shortcut|register';
const UNREGISTER = 'plugin:global-shortcut|unregister';
const IS_REGISTERED = 'plugin:global-shortcut|is_registered';

// The module keeps the registered hotkey and the handler: each test gets a fresh one.
async function freshHotkey() {
  vi.resetModules();
  return import('./hotkey');
}

let bridge: FakeBridge;
let registered: Set<string>;
let errors: unknown[][];

beforeEach(() => {
  registered = new Set();
  bridge = installFakeBridge({
    [REGISTER]: ({ shortcuts }) => {
      for (const shortcut of shortcuts as string[]) registered.add(shortcut);
    },
    [UNREGISTER]: ({ shortcuts }) => {
      for (const shortcut of shortcuts as string[]) registered.delete(shortcut);
    },
    [IS_REGISTERED]: ({ shortcut }) => registered.has(String(shortcut)),
  });
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values));
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
});

/** A fresh module with a handler and the given hotkey registered. */
async function withRegistered(id: string) {
  const hotkey = await freshHotkey();
  hotkey.setHotkeyHandler(() => {});
  await hotkey.registerHotkey(id);
  return hotkey;
}

/** Makes a platform command fail with a plain string. */
function refuse(cmd: string, error: string) {
  bridge.answer({
    [cmd]: () => {
      throw new CommandError(error);
    },
  });
}

/** The platform calls, as "command args" lines. */
function platformCalls(): string[] {
  return bridge.calls
    .filter((call) => call.cmd.startsWith('plugin:global-shortcut|'))
    .map((call) => `${call.cmd.split('|')[1]} ${JSON.stringify(call.args.shortcuts ?? call.args.shortcut)}`);
}

describe('labels and accelerators', () => {
  it('offers the four hotkeys in order, with their labels and accelerators', async () => {
    const hotkey = await freshHotkey();
    expect(hotkey.HOTKEY_OPTIONS).toEqual([
      { value: 'win_alt_v', label: 'Win + Alt + V' },
      { value: 'ctrl_shift_v', label: 'Ctrl + Shift + V' },
      { value: 'ctrl_alt_v', label: 'Ctrl + Alt + V' },
      { value: 'ctrl_backtick', label: 'Ctrl + ` (Backtick)' },
    ]);
    expect(hotkey.HOTKEY_OPTIONS.map((option) => hotkey.hotkeyToAccelerator(option.value))).toEqual([
      'Super+Alt+V',
      'Ctrl+Shift+V',
      'Ctrl+Alt+V',
      'Ctrl+`',
    ]);
    expect(hotkey.PASTE_SHORTCUT_LABEL).toBe('Ctrl+V');
  });

  it('uses the Mac key words on a Mac', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    const hotkey = await freshHotkey();
    expect(hotkey.HOTKEY_OPTIONS.map((option) => option.label)).toEqual([
      'Cmd + Option + V',
      'Control + Shift + V',
      'Control + Option + V',
      'Control + ` (Backtick)',
    ]);
    expect(hotkey.PASTE_SHORTCUT_LABEL).toBe('Cmd+V');
  });

  it.each([
    [undefined, 'Hotkey'],
    ['', 'Hotkey'],
    ['ctrl_alt_v', 'Ctrl + Alt + V'],
    ['alt_f4', 'alt_f4'],
  ])('labels %j as %j', async (id, expected) => {
    expect((await freshHotkey()).getHotkeyLabel(id)).toBe(expected);
  });

  it.each(['alt_f4', 'toString', ''])('refuses the unsupported id %j', async (id) => {
    const hotkey = await freshHotkey();
    expect(() => hotkey.hotkeyToAccelerator(id)).toThrow(`Unsupported hotkey: ${id}`);
  });
});

describe('registerHotkey', () => {
  it('needs the handler first', async () => {
    const hotkey = await freshHotkey();
    await expect(hotkey.registerHotkey('win_alt_v')).rejects.toThrow('Hotkey handler not initialized');
    expect(platformCalls()).toEqual([]);
  });

  it('swaps the registered shortcut for the new one', async () => {
    const hotkey = await withRegistered('win_alt_v');
    expect(await hotkey.registerHotkey('ctrl_alt_v')).toEqual({ label: 'Ctrl + Alt + V', registered: true });
    expect(platformCalls()).toEqual([
      'register ["Super+Alt+V"]',
      'is_registered "Super+Alt+V"',
      'unregister ["Super+Alt+V"]',
      'register ["Ctrl+Alt+V"]',
    ]);
    expect([...registered]).toEqual(['Ctrl+Alt+V']);
  });

  it('registers the same id again on a new channel', async () => {
    const hotkey = await withRegistered('ctrl_shift_v');
    await hotkey.registerHotkey('ctrl_shift_v');
    const channels = bridge.callsOf(REGISTER).map((args) => JSON.stringify(args.handler));
    expect(channels).toHaveLength(2);
    expect(channels[0]).not.toBe(channels[1]);
    expect(platformCalls().slice(1, 3)).toEqual(['is_registered "Ctrl+Shift+V"', 'unregister ["Ctrl+Shift+V"]']);
  });

  it('keeps the current registration when the new id is unsupported', async () => {
    const hotkey = await withRegistered('win_alt_v');
    await expect(hotkey.registerHotkey('alt_f4')).rejects.toThrow('Unsupported hotkey: alt_f4');
    expect([...registered]).toEqual(['Super+Alt+V']);
    await hotkey.unregisterHotkey();
    expect(registered.size).toBe(0);
  });

  it('writes a refused registration and still answers the label, having released the old one', async () => {
    const hotkey = await withRegistered('win_alt_v');
    refuse(REGISTER, 'Ctrl+Alt+V is already registered by another application');
    expect(await hotkey.registerHotkey('ctrl_alt_v')).toEqual({ label: 'Ctrl + Alt + V', registered: false });
    expect(await hotkey.isHotkeyRegistered('ctrl_alt_v')).toBe(false);
    expect(errors).toEqual([
      [
        '[Hotkey] Failed to register global shortcut:',
        'Ctrl+Alt+V',
        'Ctrl+Alt+V is already registered by another application',
      ],
      ['[Hotkey] Start dictation from the tray menu instead, or choose another hotkey in the settings.'],
    ]);
    expect(registered.size).toBe(0);
    // The refused id counts as the current one: unregistering asks about it.
    await hotkey.unregisterHotkey();
    expect(platformCalls().at(-1)).toBe('is_registered "Ctrl+Alt+V"');
  });

  it('ignores a failure to release the previous shortcut', async () => {
    const hotkey = await withRegistered('win_alt_v');
    refuse(IS_REGISTERED, 'service gone');
    expect(await hotkey.registerHotkey('ctrl_shift_v')).toEqual({ label: 'Ctrl + Shift + V', registered: true });
    expect(registered.has('Ctrl+Shift+V')).toBe(true);
    expect(errors).toEqual([]);
  });
});

describe('shortcut events', () => {
  it('every press and release calls the handler installed at that moment', async () => {
    const hotkey = await freshHotkey();
    const first = vi.fn();
    const second = vi.fn();
    hotkey.setHotkeyHandler(first);
    await hotkey.registerHotkey('ctrl_alt_v');
    bridge.sendOnChannel(REGISTER, 'handler', { shortcut: 'Ctrl+Alt+V', id: 1, state: 'Pressed' });
    bridge.sendOnChannel(REGISTER, 'handler', { shortcut: 'Ctrl+Alt+V', id: 1, state: 'Released' });
    expect(first).toHaveBeenCalledTimes(2);
    expect(first.mock.calls).toEqual([[], []]);

    hotkey.setHotkeyHandler(second);
    bridge.sendOnChannel(REGISTER, 'handler', { shortcut: 'Ctrl+Alt+V', id: 1, state: 'Pressed' });
    expect(second).toHaveBeenCalledTimes(1);
    expect(first).toHaveBeenCalledTimes(2);
  });
});

describe('unregisterHotkey', () => {
  it('makes no platform call when nothing is registered', async () => {
    await (await freshHotkey()).unregisterHotkey();
    expect(platformCalls()).toEqual([]);
  });

  it('releases the shortcut, and forgets it even when the service fails', async () => {
    const hotkey = await withRegistered('win_alt_v');
    refuse(UNREGISTER, 'service gone');
    await expect(hotkey.unregisterHotkey()).rejects.toBe('service gone');
    const before = platformCalls().length;
    await hotkey.unregisterHotkey();
    expect(platformCalls()).toHaveLength(before);
  });
});
