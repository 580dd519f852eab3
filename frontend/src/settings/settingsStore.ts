// The user's preferences: one record in the web view's local storage, a module copy in
// memory, and subscribers told synchronously of every save. The native side never sees
// the record; it gets what it needs through commands when a value changes.

export interface AppSettings {
  language: string;
  hotkey: string;
  theme: 'light' | 'dark' | 'auto' | string;
  audioDevice: string;
  visualizerStyle: 'equalizer' | 'waveform' | 'simple' | string;
  autoStart: boolean;
  useRag: boolean;
  projectId: string | null;
  injectionMethod: 'clipboard' | 'typing' | string;
  autoTransformOnContext: boolean;
  ragMode: string;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  language: 'en',
  hotkey: 'win_alt_v',
  theme: 'dark',
  audioDevice: 'default',
  visualizerStyle: 'equalizer',
  autoStart: false,
  useRag: false,
  projectId: null,
  injectionMethod: 'clipboard',
  autoTransformOnContext: false,
  ragMode: 'disabled',
});

export const SETTINGS_STORAGE_KEY = 'quillmarch-settings-v2';

export type SettingsListener = (settings: AppSettings) => void;

let currentSettings: AppSettings = { ...DEFAULT_SETTINGS };
const settingsListeners = new Set<SettingsListener>();

/**
 * The stored record laid over the defaults. A stored key replaces its default whatever its
 * type, and a key the defaults lack is kept, so a newer build's settings survive an older one.
 */
export function loadSettings(): AppSettings {
  try {
    const stored = localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (stored === null) return { ...DEFAULT_SETTINGS };
    const parsed: unknown = JSON.parse(stored);
    // Only a record's keys are laid over the defaults: spreading a stored string or array
    // would turn its characters or items into keys.
    const record = isRecord(parsed) ? (parsed as Partial<AppSettings>) : {};
    currentSettings = { ...DEFAULT_SETTINGS, ...record };
    return { ...currentSettings };
  } catch (error) {
    // The bad text stays stored until the next save replaces it.
    console.error('[Settings] Failed to load settings:', error);
    return { ...DEFAULT_SETTINGS };
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/** Stores the whole record, then tells every subscriber, in the order they subscribed. */
export function saveSettings(settings: AppSettings): void {
  try {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
    currentSettings = { ...settings };
    for (const listener of settingsListeners) listener(currentSettings);
  } catch (error) {
    console.error('[Settings] Failed to save settings:', error);
  }
}

/** A copy: a caller's changes never reach the store. */
export function getSettings(): AppSettings {
  return { ...currentSettings };
}

export function subscribeSettings(listener: SettingsListener): () => void {
  settingsListeners.add(listener);
  return () => {
    settingsListeners.delete(listener);
  };
}
