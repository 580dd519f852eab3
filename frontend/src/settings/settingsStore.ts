// The user's preferences: one record in the program's settings file, a module copy in
// memory, and subscribers told of every save. The native side only stores the record; it
// gets what it needs through commands when a value changes.
//
// The page starts from the file's record, read before its first render, every time. The
// web view's local storage keeps a copy that each save updates after the file; it is used
// only when the file holds no readable record (an earlier build kept the record there
// alone, or the file's record is damaged). Local storage is not the way the file's record
// reaches the page: a write to it need not be readable at once, as in a read-only
// website-data folder, and the page then started from the older copy.
import { droppedFieldLine, type AppSettings, checkSettingsRecord, DEFAULT_SETTINGS } from './settingsRecord';
import { keepRecordAside, readSettingsRecord, writeSettingsRecord } from './settingsFile';

export { type AppSettings, DEFAULT_SETTINGS } from './settingsRecord';

export const SETTINGS_STORAGE_KEY = 'quillmarch-settings-v2';

export type SettingsListener = (settings: AppSettings) => void;

export type SaveResult = { ok: true } | { ok: false; error: string };

let currentSettings: AppSettings = { ...DEFAULT_SETTINGS };
const settingsListeners = new Set<SettingsListener>();
// Saves reach the file and the subscribers one after the other, in the order asked for.
let lastSave: Promise<SaveResult> = Promise.resolve({ ok: true });
// Set once the settings file was read: from then on the record in memory is what is in force.
let primed = false;
// The file's record when it could not be read, until a save has kept it aside.
let unreadableFileRecord: { value: unknown } | null = null;

/** The copy in local storage, checked field by field; null when there is none or it is unreadable. */
function fromLocalStorage(): AppSettings | null {
  try {
    const stored = localStorage.getItem(SETTINGS_STORAGE_KEY);
    if (stored === null) return null;
    const checked = checkSettingsRecord(JSON.parse(stored) as unknown);
    if (!checked.readable) return null;
    for (const dropped of checked.dropped) console.error(droppedFieldLine(dropped));
    return checked.settings;
  } catch (error) {
    // The bad text stays stored until the next save replaces it.
    console.error('[Settings] Failed to load settings:', error);
    return null;
  }
}

function copyToLocalStorage(settings: AppSettings): void {
  try {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(settings));
  } catch (error) {
    console.error('[Settings] Failed to save settings:', error);
  }
}

/** Reads the settings file's record, checked field by field, into memory. Called before the first render. */
export async function primeSettings(): Promise<void> {
  const read = await readSettingsRecord(SETTINGS_STORAGE_KEY);
  primed = true;
  if (!read.ok) {
    // Local storage's record, if any, is used meanwhile; the next save writes the file.
    console.error('[Settings] Failed to load settings:', read.error);
    currentSettings = fromLocalStorage() ?? { ...DEFAULT_SETTINGS };
    return;
  }
  if (read.value === undefined) {
    currentSettings = fromLocalStorage() ?? { ...DEFAULT_SETTINGS };
    return;
  }
  const checked = checkSettingsRecord(read.value);
  if (!checked.readable) {
    unreadableFileRecord = { value: read.value };
    const copy = fromLocalStorage();
    console.error(
      `[Settings] The settings file's record cannot be read (${checked.reason}); using ${copy ? 'the copy kept in local storage' : 'the defaults'}; the record is kept aside at the next save`,
    );
    currentSettings = copy ?? { ...DEFAULT_SETTINGS };
    return;
  }
  for (const dropped of checked.dropped) console.error(droppedFieldLine(dropped));
  currentSettings = checked.settings;
  copyToLocalStorage(currentSettings);
}

/** The record in force: the file's, once it was read; local storage's copy before that. */
export function loadSettings(): AppSettings {
  if (primed) return { ...currentSettings };
  const copy = fromLocalStorage();
  if (copy) currentSettings = copy;
  return { ...(copy ?? DEFAULT_SETTINGS) };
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
    if (unreadableFileRecord) {
      const kept = await keepRecordAside(SETTINGS_STORAGE_KEY, unreadableFileRecord.value);
      if (!kept.ok) {
        console.error('[Settings] Failed to save settings: the unreadable record could not be kept aside:', kept.error);
        return kept;
      }
      console.error(`[Settings] The unreadable settings record is kept in ${kept.value}`);
      unreadableFileRecord = null;
    }
    const written = await writeSettingsRecord(SETTINGS_STORAGE_KEY, record);
    if (!written.ok) {
      console.error('[Settings] Failed to save settings:', written.error);
      return written;
    }
    currentSettings = record;
    copyToLocalStorage(record);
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
