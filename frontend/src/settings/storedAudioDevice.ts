// The microphone chosen in the settings must be the one capture opens from the start.
// The native side keeps the choice in memory only, so a freshly started program would
// capture from the system default while the settings still name another device.
import { useEffect } from 'react';
import { nativeCommands } from '../bridge/commands';
import { logger } from '../platform/logger';
import { type AppSettings, loadSettings } from './settingsStore';

/** The stored setting's value that leaves the choice to the system. */
export const SYSTEM_DEFAULT_DEVICE = 'default';

/** Tells the native side the stored microphone, unless the system default is wanted. */
export async function applyStoredAudioDevice(settings: Pick<AppSettings, 'audioDevice'>): Promise<void> {
  const name = settings.audioDevice;
  if (!name || name === SYSTEM_DEFAULT_DEVICE) return;
  try {
    await nativeCommands.setAudioDevice(name);
  } catch (error) {
    // An unplugged device: capture falls back to the default, and the settings dialog
    // shows the default microphone when it next lists the devices.
    logger.error('[Settings] Failed to select the stored audio device:', error);
  }
}

/** For the root component: applies the stored microphone once, when the page starts. */
export function useStoredAudioDevice(): void {
  useEffect(() => {
    void applyStoredAudioDevice(loadSettings());
  }, []);
}
