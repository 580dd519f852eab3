// What starts, stops and feeds a dictation from outside the overlay: the hotkey, the tray, clicks
// anywhere on the screen, Escape, the audio events, a machine that slept, and the page going away.
import { onAudioLevel, onCaptureState, onNativeEvent, type UnlistenFn } from '../bridge/platform';
import { registerHotkey, setHotkeyHandler, unregisterHotkey } from '../hotkey/hotkey';
import { logger } from '../platform/logger';
import { getSettings, subscribeSettings } from '../settings/settingsStore';
import type { DictationController } from './dictationController';

export const HEARTBEAT_INTERVAL_MS = 5000;
/** A heartbeat later than this after the previous one means the machine slept in between. */
export const SLEEP_DRIFT_MS = 15_000;

function register(hotkey: string): void {
  registerHotkey(hotkey).catch((error: unknown) => logger.error('[Frontend] Failed to register global hotkey:', error));
}

/** Sets every trigger up; the returned function takes them all down again. */
export function mountDictationTriggers(controller: DictationController): () => void {
  const listeners: Promise<UnlistenFn | null>[] = [
    onNativeEvent('audio-device-info', (name) => controller.setAudioDeviceName(name)),
    onAudioLevel((level) => controller.setAudioLevel(level)),
    onNativeEvent('audio-silence-warning', () => controller.setMicWarning(true)),
    onNativeEvent('audio-detected', () => controller.setMicWarning(false)),
    onCaptureState((state) => void controller.handleCaptureState(state)),
    onNativeEvent('toggle-dictation', () => controller.toggleDictation()),
    onNativeEvent('global-mouse-click', (point) => void controller.handleGlobalMouseClick(point)),
  ].map((listener) =>
    listener.catch((error: unknown) => {
      logger.warn('[Frontend] Failed to listen for a native event:', error);
      return null;
    }),
  );

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    if (!controller.isListening()) {
      controller.dismissNotice();
      return;
    }
    event.preventDefault();
    void controller.cancelDictation();
  };
  const onBeforeUnload = () => controller.stopSpeechOnUnload();
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('beforeunload', onBeforeUnload);

  // Timers stand still while the machine sleeps; a long gap between two ticks shows that it did,
  // and a dictation left running across a sleep is ended with what it had.
  let lastTick = Date.now();
  const heartbeat = setInterval(() => {
    const now = Date.now();
    const gap = now - lastTick;
    lastTick = now;
    if (gap > SLEEP_DRIFT_MS && controller.isListening()) void controller.stopDictation();
  }, HEARTBEAT_INTERVAL_MS);

  setHotkeyHandler(() => controller.toggleDictation());
  register(getSettings().hotkey);
  const unsubscribeSettings = subscribeSettings((saved) => register(saved.hotkey));

  return () => {
    for (const listener of listeners) void listener.then((unlisten) => unlisten?.().catch(() => {}));
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('beforeunload', onBeforeUnload);
    clearInterval(heartbeat);
    unsubscribeSettings();
    unregisterHotkey().catch(() => {});
  };
}
