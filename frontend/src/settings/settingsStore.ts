// The user's preferences: one record in the program's settings file, a module copy in
// memory, and subscribers told of every save. The native side only stores the record; it
// gets what it needs through commands when a value changes.
//
// The web view's local storage holds a copy of the record that the page can read at once,
// in its first render: the file's record is copied there when the page starts, and each
// save reaches it after the file. Only the file's write tells whether a save is kept, so
// the file is what counts. A record an earlier build left in local storage alone is used
// until the first save writes the file.
import { readSettingsRecord, writeSettingsRecord } from './settingsFile';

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

export type SaveResult = { ok: true } | { ok: false; error: string };

let currentSettings: AppSettings = { ...DEFAULT_SETTINGS };
const settingsListeners = new Set<SettingsListener>();
// Saves reach the file and the subscribers one after the other, in the order asked for.
let lastSave: Promise<SaveResult> = Promise.resolve({ ok: true });

/** Copies the settings file's record to local storage, where `loadSettings` reads it. */
export async function primeSettings(): Promise<void> {
  // On a failure local storage's record, if any, is used meanwhile; the next save writes the file.
  const read = await readSettingsRecord(SETTINGS_STORAGE_KEY);
  if (!read.ok) {
    console.error('[Settings] Failed to load settings:', read.error);
    return;
  }
  if (read.value === undefined) return;
  try {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(read.value));
  } catch (error) {
    console.error('[Settings] Failed to load settings:', error);
  }
}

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

/**
 * Writes the whole record to the settings file and its copy, then tells every subscriber,
 * in the order they subscribed. A file write that fails changes nothing and tells no one;
 * its reason is the result. Once the file is written the record is saved: a copy that
 * fails is written to the log, and a subscriber's throw too, which stops the others.
 */
export function saveSettings(settings: AppSettings): Promise<SaveResult> {
  const record = { ...settings };
  const save = lastSave.then(async (): Promise<SaveResult> => {
    const written = await writeSettingsRecord(SETTINGS_STORAGE_KEY, record);
    if (!written.ok) {
      console.error('[Settings] Failed to save settings:', written.error);
      return written;
    }
    currentSettings = record;
    try {
      localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(record));
    } catch (error) {
      // This run's later loads find the old copy; the next start copies the file again.
      console.error('[Settings] Failed to save settings:', error);
    }
    try {
      for (const listener of settingsListeners) listener(currentSettings);
    } catch (error) {
      console.error('[Settings] Failed to save settings:', error);
    }
    return { ok: true };
  });
  lastSave = save;
  return save;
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
