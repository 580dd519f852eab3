// Typed wrappers of the framework's platform commands and of the native events. The page
// runs in one window, "main", and every window command names it.
import { pcmBytes } from './audioPayload';
import { Channel, emit, invoke, listen, type UnlistenFn } from './bridge';
import { captureStateOf, type CaptureState } from './captureState';
import { pacedHandler } from './pacedHandler';
import type { NativeEventName, NativeEvents } from './types';

const label = 'main';

export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}

export const mainWindow = {
  setSize: (width: number, height: number) =>
    invoke<null>('plugin:window|set_size', { label, value: { Logical: { width, height } } }),
  setPosition: (x: number, y: number) =>
    invoke<null>('plugin:window|set_position', { label, value: { Physical: { x, y } } }),
  center: () => invoke<null>('plugin:window|center', { label }),
  show: () => invoke<null>('plugin:window|show', { label }),
  setFocus: () => invoke<null>('plugin:window|set_focus', { label }),
  hide: () => invoke<null>('plugin:window|hide', { label }),
  outerPosition: () => invoke<PhysicalPosition>('plugin:window|outer_position', { label }),
  outerSize: () => invoke<PhysicalSize>('plugin:window|outer_size', { label }),
  availableMonitors: () => invoke<Monitor[]>('plugin:window|available_monitors'),
};

export const shell = {
  open: (path: string) => invoke<null>('plugin:shell|open', { path }),
};

export const clipboard = {
  /** The clipboard's plain text; rejects when no text can be read. */
  readText: () => invoke<string>('plugin:clipboard-manager|read_text'),
};

export type ShortcutState = 'Pressed' | 'Released';

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: ShortcutState;
}

export const globalShortcut = {
  register: (shortcuts: string[], onEvent: (event: ShortcutEvent) => void) =>
    invoke<null>('plugin:global-shortcut|register', { shortcuts, handler: new Channel<ShortcutEvent>(onEvent) }),
  unregister: (shortcuts: string[]) => invoke<null>('plugin:global-shortcut|unregister', { shortcuts }),
  isRegistered: (shortcut: string) => invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut }),
};

/** Listens to a native event by name, with its payload typed. */
export function onNativeEvent<E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEvents[E]) => void,
): Promise<UnlistenFn> {
  return listen<NativeEvents[E]>(event, (message) => handler(message.payload));
}

/** Listens to the microphone's PCM ("audio-data"), each packet handed over as its bytes. */
export function onAudioData(handler: (bytes: Uint8Array) => void): Promise<UnlistenFn> {
  return onNativeEvent('audio-data', (payload) => {
    const bytes = pcmBytes(payload);
    if (bytes) handler(bytes);
  });
}

/** More levels than this a second are more than the eye follows, and each redraws the overlay. */
export const LEVEL_UPDATES_PER_SECOND = 15;

/**
 * Listens to the microphone's level ("audio-level") at the page's own pace, whatever the
 * capture's: at most `LEVEL_UPDATES_PER_SECOND` levels a second, the latest of those that came,
 * and the last one always.
 */
export async function onAudioLevel(handler: (level: number) => void): Promise<UnlistenFn> {
  const paced = pacedHandler(1000 / LEVEL_UPDATES_PER_SECOND, handler);
  const unlisten = await onNativeEvent('audio-level', (level) => paced.push(level));
  return async () => {
    // The listener is gone before the call returns; only then can no level start a timer again.
    const removed = unlisten();
    paced.cancel();
    await removed;
  };
}

/** Listens to the microphone's life ("audio-capture-state"); payloads that are not a state are dropped. */
export function onCaptureState(handler: (state: CaptureState) => void): Promise<UnlistenFn> {
  return onNativeEvent('audio-capture-state', (payload) => {
    const state = captureStateOf(payload);
    if (state) handler(state);
  });
}

/** The one event the page raises itself. */
export function requestLogin(): Promise<void> {
  return emit('auth:show-login-dialog');
}

export type { UnlistenFn };
