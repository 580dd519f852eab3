import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually } from '../test/deadlines';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';

const KEY = 'quillmarch-settings-v2';
const FILE = 'settings.json';
const NO_SPACE = 'failed to write /data/settings.json: No space left on device';

// The store keeps module state (the current record, the subscribers): each test gets a
// fresh module, primed from the settings file as the page is before its first render.
async function freshStore() {
  vi.resetModules();
  const store = await import('./settingsStore');
  await store.primeSettings();
  return store;
}

describe('settings store', () => {
  let consoleError: ReturnType<typeof vi.spyOn>;
  let bridge: FakeBridge;

  beforeEach(() => {
    localStorage.clear();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge = installFakeBridge();
  });
  afterEach(() => {
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it('gives the defaults for empty storage and writes nothing until a save', async () => {
    const store = await freshStore();
    expect(store.loadSettings()).toEqual({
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
    expect(Object.keys(store.DEFAULT_SETTINGS)).toEqual([
      'language', 'hotkey', 'theme', 'audioDevice', 'visualizerStyle', 'autoStart', 'useRag', 'projectId',
      'injectionMethod', 'autoTransformOnContext', 'ragMode',
    ]);
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(bridge.storeFile(FILE)).toBeUndefined();
  });

  // The file is where this build keeps the record; local storage holds one an earlier build saved.
  const fromTheFile = (text: string) => bridge.writeStoreFile(FILE, { [KEY]: JSON.parse(text) as unknown });
  const fromLocalStorage = (text: string) => localStorage.setItem(KEY, text);
  describe.each([
    ['the settings file', () => fromTheFile],
    ['local storage', () => fromLocalStorage],
  ])('a record in %s', (_source, place) => {
    it.each([
    ['only a hotkey', '{"hotkey":"ctrl_alt_v"}', { hotkey: 'ctrl_alt_v', language: 'en', theme: 'dark' }],
    ['a key of another type', '{"autoStart":"yes","language":"pl"}', { autoStart: 'yes', language: 'pl' }],
    ['a key the defaults lack', '{"futureKey":42}', { futureKey: 42, hotkey: 'win_alt_v' }],
    ['null', 'null', { hotkey: 'win_alt_v' }],
    ['a string', '"ctrl_alt_v"', { hotkey: 'win_alt_v' }],
    ['an array', '["pl"]', { language: 'en' }],
    ])('lays a record holding %s over the defaults', async (_what, stored, expected) => {
      place()(stored);
      const store = await freshStore();
      const loaded = store.loadSettings();
      expect(loaded).toMatchObject(expected);
      expect(Object.keys(loaded)).not.toContain('0');
      expect(store.getSettings()).toEqual(loaded);
      expect(consoleError).not.toHaveBeenCalled();
    });

    it('keeps a key the defaults lack through a load, the next save and a restart', async () => {
      place()('{"futureKey":42,"theme":"light"}');
      const store = await freshStore();
      expect((await store.saveSettings({ ...store.loadSettings(), language: 'de' })).ok).toBe(true);
      const saved = { futureKey: 42, theme: 'light', language: 'de' };
      expect(bridge.storeFile(FILE)?.[KEY]).toMatchObject(saved);
      expect((await freshStore()).loadSettings()).toMatchObject(saved);
    });
  });

  it('takes the file over an earlier build\'s record in local storage', async () => {
    localStorage.setItem(KEY, '{"language":"pl","theme":"light"}');
    fromTheFile('{"language":"de"}');
    const store = await freshStore();
    expect(store.loadSettings()).toMatchObject({ language: 'de', theme: 'dark' });
  });

  it('reports unreadable text, uses the defaults and holds the next save in the file', async () => {
    localStorage.setItem(KEY, '{not json');
    const store = await freshStore();
    expect(store.loadSettings()).toEqual(store.DEFAULT_SETTINGS);
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to load settings:', expect.any(SyntaxError));
    expect(localStorage.getItem(KEY)).toBe('{not json');

    await store.saveSettings({ ...store.DEFAULT_SETTINGS, theme: 'light' });
    expect(bridge.storeFile(FILE)?.[KEY]).toEqual({ ...store.DEFAULT_SETTINGS, theme: 'light' });
    expect((await freshStore()).loadSettings()).toEqual({ ...store.DEFAULT_SETTINGS, theme: 'light' });
  });

  it('falls back to local storage, with an error line, when the file cannot be read', async () => {
    localStorage.setItem(KEY, '{"language":"pl"}');
    bridge.answer({
      'plugin:store|load': () => {
        throw new CommandError('the application data folder could not be resolved');
      },
    });
    const store = await freshStore();
    expect(store.loadSettings().language).toBe('pl');
    expect(consoleError).toHaveBeenCalledWith(
      '[Settings] Failed to load settings:',
      'the application data folder could not be resolved',
    );
  });

  it('saves the whole record and calls each subscriber once, in order, before it resolves', async () => {
    const store = await freshStore();
    const seen: string[] = [];
    const first = (settings: { language: string }) => seen.push(`first ${settings.language}`);
    store.subscribeSettings(first);
    store.subscribeSettings(first); // held once
    const unsubscribe = store.subscribeSettings((settings) => seen.push(`second ${settings.language}`));

    const record = { ...store.DEFAULT_SETTINGS, language: 'fr' };
    expect(await store.saveSettings(record)).toEqual({ ok: true });
    expect(seen).toEqual(['first fr', 'second fr']);
    expect(bridge.storeFile(FILE)).toEqual({ [KEY]: record });

    unsubscribe();
    await store.saveSettings({ ...record, language: 'it' });
    expect(seen).toEqual(['first fr', 'second fr', 'first it']);
  });

  it('finishes saves in the order they were asked for, whatever order the disk answers in', async () => {
    const store = await freshStore();
    const seen: string[] = [];
    store.subscribeSettings((settings) => seen.push(settings.language));
    let releaseFirst = () => {};
    let saves = 0;
    bridge.answer({
      'plugin:store|save': () => {
        saves += 1;
        // Only the first write is slow; had the second one not waited for it, it would finish first.
        return saves === 1 ? new Promise<null>((resolve) => (releaseFirst = () => resolve(null))) : null;
      },
    });
    const first = store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'fr' });
    const second = store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'it' });
    await eventually(() => expect(saves).toBe(1));
    releaseFirst();
    await Promise.all([first, second]);
    expect(seen).toEqual(['fr', 'it']);
    expect(store.getSettings().language).toBe('it');
  });

  it('hands out copies: changing one changes nothing in the store', async () => {
    const store = await freshStore();
    await store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' });
    const copy = store.getSettings();
    copy.language = 'xx';
    expect(store.getSettings().language).toBe('pl');
  });

  it('keeps the file, memory and subscribers as they were when the disk refuses the write, and says why', async () => {
    const store = await freshStore();
    await store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'de' });
    const listener = vi.fn();
    store.subscribeSettings(listener);
    bridge.failStoreSaves(NO_SPACE);
    expect(await store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' })).toEqual({ ok: false, error: NO_SPACE });
    expect(store.getSettings().language).toBe('de');
    expect(listener).not.toHaveBeenCalled();
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to save settings:', NO_SPACE);
    expect(bridge.storeFile(FILE)?.[KEY]).toMatchObject({ language: 'de' });
    // The refused record is dropped from the native store's memory too, so no later write of
    // the file can carry it.
    expect(bridge.callsOf('plugin:store|reload')).toHaveLength(1);
    expect((await freshStore()).loadSettings().language).toBe('de');
  });

  it('stops at a subscriber that throws, with the record already saved', async () => {
    const store = await freshStore();
    const after = vi.fn();
    store.subscribeSettings(() => {
      throw new Error('subscriber broke');
    });
    store.subscribeSettings(after);
    expect(await store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' })).toEqual({ ok: true });
    expect(after).not.toHaveBeenCalled();
    expect(store.getSettings().language).toBe('pl');
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to save settings:', expect.any(Error));
  });
});
