// The settings record's home on disk: a store file in the program's data folder, written by
// the native side. The web view's own local storage commits later, in another process, and
// never tells the page that a write failed; this file's save answers only once the text is
// on disk, so a full or read-only folder reaches the user who pressed Save.
import { failureText, invoke } from '../bridge/bridge';

export const SETTINGS_FILE = 'settings.json';
/** Where a record that could not be read is kept before a save replaces it. */
export const UNREADABLE_RECORDS_FILE = 'settings-unreadable.json';

export type FileResult<T> = { ok: true; value: T } | { ok: false; error: string };

// Loading an already loaded file answers the same id for one round trip; the file is read
// once at start and written at a save, so no id is kept between them.
function openStore(path = SETTINGS_FILE): Promise<number> {
  return invoke<number>('plugin:store|load', { path });
}

/** The value stored under `key`: `undefined` when the file holds none. */
export async function readSettingsRecord(key: string): Promise<FileResult<unknown>> {
  try {
    const rid = await openStore();
    const [value, present] = await invoke<[unknown, boolean]>('plugin:store|get', { rid, key });
    return { ok: true, value: present ? value : undefined };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
}

/** Stores `record` under `key` and writes the file; a failed write leaves the file's old contents in force. */
export async function writeSettingsRecord(key: string, record: unknown): Promise<FileResult<null>> {
  let rid: number;
  try {
    rid = await openStore();
    await invoke<null>('plugin:store|set', { rid, key, value: record });
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
  try {
    await invoke<null>('plugin:store|save', { rid });
    return { ok: true, value: null };
  } catch (error) {
    // What the store holds in memory goes back to what the file holds, so a later save of
    // anything else cannot write this record behind the user's back.
    await invoke<null>('plugin:store|reload', { rid }).catch(() => undefined);
    return { ok: false, error: failureText(error) };
  }
}

/**
 * Keeps a record that could not be read in a file of its own, under `key` or, when an
 * earlier one is kept there already, under `key` with the next free number: a save that
 * replaces the settings file must not take the only copy of what the user had.
 */
export async function keepRecordAside(key: string, record: unknown): Promise<FileResult<string>> {
  try {
    const rid = await openStore(UNREADABLE_RECORDS_FILE);
    const taken = new Set(await invoke<string[]>('plugin:store|keys', { rid }));
    let name = key;
    for (let copy = 1; taken.has(name); copy += 1) name = `${key}.${copy}`;
    await invoke<null>('plugin:store|set', { rid, key: name, value: record });
    await invoke<null>('plugin:store|save', { rid });
    return { ok: true, value: UNREADABLE_RECORDS_FILE };
  } catch (error) {
    return { ok: false, error: failureText(error) };
  }
}
