import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const KEY = 'quillmarch-settings-v2';

// The store keeps module state (the current record, the subscribers): each test gets a
// fresh module.
async function freshStore() {
  vi.resetModules();
  return import('./settingsStore');
}

describe('settings store', () => {
  let consoleError: ReturnType<typeof vi.spyOn>;

  beforeEach(() => {
    localStorage.clear();
    consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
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
  });

  it.each([
    ['only a hotkey', '{"hotkey":"ctrl_alt_v"}', { hotkey: 'ctrl_alt_v', language: 'en', theme: 'dark' }],
    ['a key of another type', '{"autoStart":"yes","language":"pl"}', { autoStart: 'yes', language: 'pl' }],
    ['a key the defaults lack', '{"futureKey":42}', { futureKey: 42, hotkey: 'win_alt_v' }],
    ['null', 'null', { hotkey: 'win_alt_v' }],
    ['a string', '"ctrl_alt_v"', { hotkey: 'win_alt_v' }],
    ['an array', '["pl"]', { language: 'en' }],
  ])('lays stored text holding %s over the defaults', async (_what, stored, expected) => {
    localStorage.setItem(KEY, stored);
    const store = await freshStore();
    const loaded = store.loadSettings();
    expect(loaded).toMatchObject(expected);
    expect(Object.keys(loaded)).not.toContain('0');
    expect(store.getSettings()).toEqual(loaded);
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('keeps a key the defaults lack through a load and the next save', async () => {
    localStorage.setItem(KEY, '{"futureKey":42,"theme":"light"}');
    const store = await freshStore();
    store.saveSettings({ ...store.loadSettings(), language: 'de' });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toMatchObject({ futureKey: 42, theme: 'light', language: 'de' });
  });

  it('reports unreadable text, uses the defaults and replaces the text at the next save', async () => {
    localStorage.setItem(KEY, '{not json');
    const store = await freshStore();
    expect(store.loadSettings()).toEqual(store.DEFAULT_SETTINGS);
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to load settings:', expect.any(SyntaxError));
    expect(localStorage.getItem(KEY)).toBe('{not json');

    store.saveSettings({ ...store.DEFAULT_SETTINGS, theme: 'light' });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ ...store.DEFAULT_SETTINGS, theme: 'light' });
  });

  it('saves the whole record and calls each subscriber once, in order, before returning', async () => {
    const store = await freshStore();
    const seen: string[] = [];
    const first = (settings: { language: string }) => seen.push(`first ${settings.language}`);
    store.subscribeSettings(first);
    store.subscribeSettings(first); // held once
    const unsubscribe = store.subscribeSettings((settings) => seen.push(`second ${settings.language}`));

    const record = { ...store.DEFAULT_SETTINGS, language: 'fr' };
    store.saveSettings(record);
    expect(seen).toEqual(['first fr', 'second fr']);
    expect(localStorage.getItem(KEY)).toBe(JSON.stringify(record));

    unsubscribe();
    store.saveSettings({ ...record, language: 'it' });
    expect(seen).toEqual(['first fr', 'second fr', 'first it']);
  });

  it('hands out copies: changing one changes nothing in the store', async () => {
    const store = await freshStore();
    store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' });
    const copy = store.getSettings();
    copy.language = 'xx';
    expect(store.getSettings().language).toBe('pl');
  });

  it('keeps memory and subscribers as they were when the storage refuses the write', async () => {
    const store = await freshStore();
    const listener = vi.fn();
    store.subscribeSettings(listener);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('quota exceeded', 'QuotaExceededError');
    });
    store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' });
    expect(store.getSettings().language).toBe('en');
    expect(listener).not.toHaveBeenCalled();
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to save settings:', expect.any(DOMException));
  });

  it('stops at a subscriber that throws, with the record already saved', async () => {
    const store = await freshStore();
    const after = vi.fn();
    store.subscribeSettings(() => {
      throw new Error('subscriber broke');
    });
    store.subscribeSettings(after);
    store.saveSettings({ ...store.DEFAULT_SETTINGS, language: 'pl' });
    expect(after).not.toHaveBeenCalled();
    expect(store.getSettings().language).toBe('pl');
    expect(consoleError).toHaveBeenCalledWith('[Settings] Failed to save settings:', expect.any(Error));
  });
});
