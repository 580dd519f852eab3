// The dictation hotkey: the supported hotkey ids with their labels and accelerators, the
// one system-wide shortcut this page has registered, and the one handler that every
// press and release of it reaches.
import { globalShortcut } from '../bridge/platform';
import { logger } from '../platform/logger';

export const IS_MAC = /Mac|iPhone|iPad|iPod/.test(typeof navigator === 'undefined' ? '' : navigator.platform);

export const META_KEY_LABEL = IS_MAC ? 'Cmd' : 'Win';
export const ALT_KEY_LABEL = IS_MAC ? 'Option' : 'Alt';
export const CTRL_KEY_LABEL = IS_MAC ? 'Control' : 'Ctrl';
export const PASTE_SHORTCUT_LABEL = IS_MAC ? 'Cmd+V' : 'Ctrl+V';

export type HotkeyId = 'win_alt_v' | 'ctrl_shift_v' | 'ctrl_alt_v' | 'ctrl_backtick';

export interface HotkeyOption {
  value: HotkeyId;
  label: string;
}

const label = (...keys: string[]) => keys.join(' + ');

/** The supported hotkeys, in the order the settings offer them. */
export const HOTKEY_OPTIONS: readonly HotkeyOption[] = [
  { value: 'win_alt_v', label: label(META_KEY_LABEL, ALT_KEY_LABEL, 'V') },
  { value: 'ctrl_shift_v', label: label(CTRL_KEY_LABEL, 'Shift', 'V') },
  { value: 'ctrl_alt_v', label: label(CTRL_KEY_LABEL, ALT_KEY_LABEL, 'V') },
  { value: 'ctrl_backtick', label: `${label(CTRL_KEY_LABEL, '`')} (Backtick)` },
];

export const HOTKEY_ACCELERATORS: Readonly<Record<HotkeyId, string>> = {
  win_alt_v: 'Super+Alt+V',
  ctrl_shift_v: 'Ctrl+Shift+V',
  ctrl_alt_v: 'Ctrl+Alt+V',
  ctrl_backtick: 'Ctrl+`',
};

export type HotkeyHandler = () => void;

let currentHotkey: string | null = null;
let hotkeyHandler: HotkeyHandler | null = null;

export function getHotkeyLabel(id?: string | null): string {
  if (!id) return 'Hotkey';
  return HOTKEY_OPTIONS.find((option) => option.value === id)?.label ?? id;
}

/** Throws "Unsupported hotkey: {id}" for an id without an accelerator. */
export function hotkeyToAccelerator(id: string): string {
  const accelerator = Object.hasOwn(HOTKEY_ACCELERATORS, id) ? HOTKEY_ACCELERATORS[id as HotkeyId] : undefined;
  if (!accelerator) throw new Error(`Unsupported hotkey: ${id}`);
  return accelerator;
}

/** Installs the one handler; a later call replaces it. */
export function setHotkeyHandler(handler: HotkeyHandler): void {
  hotkeyHandler = handler;
}

/** Releases the accelerator when the service says it is registered. */
async function releaseAccelerator(accelerator: string): Promise<void> {
  if (await globalShortcut.isRegistered(accelerator)) await globalShortcut.unregister([accelerator]);
}

/**
 * Registers the hotkey in place of the one registered before. A registration the service
 * refuses (another program holds the combination) is written and otherwise treated as
 * done: dictation still starts from the tray. `registered` tells the caller which it was,
 * and the program's tray and notification say it to the user.
 */
export async function registerHotkey(id: string): Promise<{ label: string; registered: boolean }> {
  if (!hotkeyHandler) throw new Error('Hotkey handler not initialized');
  const accelerator = hotkeyToAccelerator(id);
  if (currentHotkey !== null) {
    try {
      await releaseAccelerator(hotkeyToAccelerator(currentHotkey));
    } catch (error) {
      logger.warn('[Hotkey] Could not release the previous shortcut:', error);
    }
  }
  let registered = true;
  try {
    // Presses and releases both reach the handler; the dictation toggle tells them apart by time.
    await globalShortcut.register([accelerator], () => hotkeyHandler?.());
  } catch (error) {
    registered = false;
    logger.error('[Hotkey] Failed to register global shortcut:', accelerator, error);
    logger.error('[Hotkey] Start dictation from the tray menu instead, or choose another hotkey in the settings.');
  }
  currentHotkey = id;
  return { label: getHotkeyLabel(id), registered };
}

/** Whether the hotkey is registered now; false also when the service cannot say. */
export async function isHotkeyRegistered(id: string): Promise<boolean> {
  try {
    return await globalShortcut.isRegistered(hotkeyToAccelerator(id));
  } catch {
    return false;
  }
}

/** Releases the registered hotkey; a failure of the service is passed on. */
export async function unregisterHotkey(): Promise<void> {
  if (currentHotkey === null) return;
  const id = currentHotkey;
  try {
    await releaseAccelerator(hotkeyToAccelerator(id));
  } finally {
    currentHotkey = null;
  }
}
