import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually } from '../test/deadlines';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { DEFAULT_SETTINGS } from './settingsRecord';

const KEY = 'quillmarch-settings-v2';
const FILE = 'settings.json';
const DEFAULTS = { ...DEFAULT_SETTINGS };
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
    ['a key the defaults lack', '{"futureKey":42}', { futureKey: 42, hotkey: 'win_alt_v' }],
    ['a project and null', '{"projectId":"p1","useRag":true}', { projectId: 'p1', useRag: true }],
    ])('lays a record holding %s over the defaults', async (_what, stored, expected) => {
      place()(stored);
      const store = await freshStore();
      const loaded = store.loadSettings();
      expect(loaded).toMatchObject(expected);
      expect(store.getSettings()).toEqual(loaded);
      expect(consoleError).not.toHaveBeenCalled();
    });

    // Each field of the wrong type or value keeps its default, with one line naming it; the
    // record's other fields stay in force.
    it.each([
      ['hotkey', ['win', 'alt'], 'is a list, not one of win_alt_v, ctrl_shift_v, ctrl_alt_v, ctrl_backtick; using the default "win_alt_v"'],
      ['hotkey', 'super_v', 'is not one of win_alt_v, ctrl_shift_v, ctrl_alt_v, ctrl_backtick; using the default "win_alt_v"'],
      ['language', 5, 'is a number, not a non-empty text; using the default "en"'],
      ['theme', 'pink', 'is not one of light, dark, auto; using the default "dark"'],
      ['audioDevice', null, 'is null, not a non-empty text; using the default "default"'],
      ['visualizerStyle', {}, 'is an object, not one of equalizer, waveform, simple; using the default "equalizer"'],
      ['autoStart', 'yes', 'is a string, not true or false; using the default false'],
      ['useRag', 1, 'is a number, not true or false; using the default false'],
      ['projectId', 7, 'is a number, not a text or null; using the default null'],
      ['injectionMethod', 'paste', 'is not one of clipboard, typing; using the default "clipboard"'],
      ['autoTransformOnContext', null, 'is null, not true or false; using the default false'],
      ['ragMode', false, 'is a boolean, not a non-empty text; using the default "disabled"'],
    ])('drops a stored %s of %j with one line naming it', async (field, value, line) => {
      place()(JSON.stringify({ [field]: value, language: field === 'language' ? value : 'fr' }));
      const store = await freshStore();
      const loaded = store.loadSettings();
      expect(loaded).toEqual({ ...store.DEFAULT_SETTINGS, language: field === 'language' ? 'en' : 'fr' });
      expect(consoleError.mock.calls).toEqual([[`[Settings] The stored "${field}" ${line}`]]);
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

  // A local-storage write that is not read back at once (a read-only website-data folder) must
  // not put the older copy in force over the file's record.
  it('starts from the file even when local storage keeps its older copy', async () => {
    localStorage.setItem(KEY, '{"language":"en","theme":"light"}');
    fromTheFile('{"language":"fr"}');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {});
    const store = await freshStore();
    expect(store.loadSettings()).toMatchObject({ language: 'fr', theme: 'dark' });
    expect(store.getSettings().language).toBe('fr');
  });

  describe.each([
    ['a string', '"fr"'],
    ['null', 'null'],
    ['a list', '["pl"]'],
    ['a number', '5'],
  ])('a file record that is %s', (what, text) => {
    it.each([
      ['the copy kept in local storage', '{"language":"pl"}', { ...DEFAULTS, language: 'pl' }],
      ['the defaults', null, DEFAULTS],
    ])('uses %s, says so, and keeps the record aside before the next save', async (using, copy, expected) => {
      if (copy !== null) localStorage.setItem(KEY, copy);
      fromTheFile(text);
      const store = await freshStore();
      expect(store.loadSettings()).toEqual(expected);
      expect(localStorage.getItem(KEY)).toBe(copy);
      expect(consoleError.mock.calls).toEqual([
        [`[Settings] The settings file's record cannot be read (it is ${what}, not a settings record); using ${using}; the record is kept aside at the next save`],
      ]);

      await store.saveSettings({ ...expected, theme: 'light' });
      expect(bridge.storeFile('settings-unreadable.json')).toEqual({ [KEY]: JSON.parse(text) as unknown });
      expect(bridge.storeFile(FILE)).toEqual({ [KEY]: { ...expected, theme: 'light' } });
      // Kept once: a second save does not add another copy.
      await store.saveSettings({ ...expected, theme: 'auto' });
      expect(Object.keys(bridge.storeFile('settings-unreadable.json') ?? {})).toEqual([KEY]);
    });
  });

  it('keeps a second unreadable record beside the first, and saves nothing when it cannot keep it', async () => {
    bridge.writeStoreFile('settings-unreadable.json', { [KEY]: 'first' });
    fromTheFile('"second"');
    let store = await freshStore();
    await store.saveSettings({ ...DEFAULTS });
    expect(bridge.storeFile('settings-unreadable.json')).toEqual({ [KEY]: 'first', [`${KEY}.1`]: 'second' });

    fromTheFile('"third"');
    store = await freshStore();
    bridge.failStoreSaves(NO_SPACE);
    expect(await store.saveSettings({ ...DEFAULTS, language: 'de' })).toEqual({ ok: false, error: NO_SPACE });
    expect(bridge.storeFile(FILE)).toEqual({ [KEY]: 'third' });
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
