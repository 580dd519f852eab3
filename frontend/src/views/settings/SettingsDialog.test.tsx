import { act, cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AudioDevice } from '../../bridge/types';
import { setHotkeyHandler } from '../../hotkey/hotkey';
import { type AppSettings, DEFAULT_SETTINGS, SETTINGS_STORAGE_KEY, subscribeSettings } from '../../settings/settingsStore';
import { HEAVY_TEST_MS } from '../../test/deadlines';
import { CommandError, type FakeBridge, installFakeBridge } from '../../test/fakeBridge';
import { SettingsDialog } from './SettingsDialog';

// The page offers each microphone by its description and stores its name.
const BUILT_IN = 'alsa_input.pci-0000_00_1f.3.analog-stereo';
const HEADSET = 'alsa_input.usb-headset.mono';
const MICROPHONES: AudioDevice[] = [
  { name: BUILT_IN, description: 'Built-in Audio Analog Stereo', is_default: true, is_selected: false },
  { name: HEADSET, description: 'USB Headset Mono', is_default: false, is_selected: false },
];

const LOGGED_OUT = { user: null, access_token: null, refresh_token: null, styles: [], selected_style_id: null };

let bridge: FakeBridge;
let autostartOn: boolean;
let consoleError: ReturnType<typeof vi.spyOn>;
/** What happened, in order: native calls that change something, saves and closes. */
let sequence: string[];
let unsubscribe: () => void;

const NO_SPACE = 'failed to write /data/settings.json: No space left on device';

/** Settings as an earlier run left them: in the settings file, and copied for the page at its start. */
function storeSettings(patch: Partial<AppSettings>) {
  const record = { ...DEFAULT_SETTINGS, ...patch };
  bridge.writeStoreFile('settings.json', { [SETTINGS_STORAGE_KEY]: record });
  localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify(record));
}

/** The record in the settings file. */
function stored(): AppSettings | null {
  return (bridge.storeFile('settings.json')?.[SETTINGS_STORAGE_KEY] as AppSettings | undefined) ?? null;
}

beforeEach(() => {
  localStorage.clear();
  sequence = [];
  autostartOn = false;
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  bridge = installFakeBridge({
    get_auth_state_cmd: () => LOGGED_OUT,
    list_audio_devices_cmd: () => MICROPHONES,
    set_audio_device_cmd: ({ deviceName }) => void sequence.push(`device ${String(deviceName)}`),
    is_autostart_enabled_cmd: () => autostartOn,
    enable_autostart_cmd: () => {
      autostartOn = true;
    },
    disable_autostart_cmd: () => {
      autostartOn = false;
    },
    'plugin:global-shortcut|is_registered': () => true,
    'plugin:global-shortcut|unregister': () => null,
    'plugin:global-shortcut|register': ({ shortcuts }) => void sequence.push(`hotkey ${String(shortcuts)}`),
  });
  setHotkeyHandler(() => {});
  unsubscribe = subscribeSettings(() => sequence.push('save'));
});

afterEach(() => {
  cleanup();
  unsubscribe();
  bridge.uninstall();
  consoleError.mockRestore();
  vi.unstubAllGlobals();
});

function renderDialog() {
  const onClose = vi.fn(() => sequence.push('close'));
  const view = render(<SettingsDialog isOpen onClose={onClose} />);
  const reopen = () => {
    view.rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    view.rerender(<SettingsDialog isOpen onClose={onClose} />);
  };
  return { onClose, reopen, view, user: userEvent.setup() };
}

async function openTab(user: ReturnType<typeof userEvent.setup>, name: string) {
  await user.click(screen.getByRole('tab', { name }));
}

describe('editing and saving', () => {
  it('changes only the edited copy until "Save Changes", then applies hotkey and device, saves the whole record and closes', async () => {
    const { user } = renderDialog();

    await user.selectOptions(screen.getByLabelText('Transcription Language'), 'German');
    await user.selectOptions(screen.getByLabelText('Text Injection Method'), 'Character-by-Character - Universal');
    expect(
      screen.getByText(
        'Types each character individually. Slower but works everywhere including terminals and chat interfaces.',
      ),
    ).toBeTruthy();
    await user.click(screen.getByLabelText('Auto\u2011rewrite when context is detected'));
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Alt + V');

    await openTab(user, 'Audio');
    const microphone = await screen.findByRole('option', { name: 'Built-in Audio Analog Stereo (Default)' });
    expect(microphone).toBeTruthy();
    await user.selectOptions(screen.getByLabelText('Microphone Device'), 'USB Headset Mono');
    await user.click(screen.getByRole('button', { name: 'Waveform' }));

    await openTab(user, 'Appearance');
    await user.click(screen.getByRole('button', { name: 'Light' }));
    expect(document.querySelector('.settings-overlay')?.classList.contains('light-theme')).toBe(true);

    expect(stored()).toBeNull();
    expect(sequence).toEqual([]);

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    await waitFor(() => expect(sequence).toEqual(['hotkey Ctrl+Alt+V', `device ${HEADSET}`, 'save', 'close']));
    expect(stored()).toEqual({
      ...DEFAULT_SETTINGS,
      language: 'de',
      injectionMethod: 'typing',
      autoTransformOnContext: true,
      hotkey: 'ctrl_alt_v',
      audioDevice: HEADSET,
      visualizerStyle: 'waveform',
      theme: 'light',
    });
  });

  it('saves an unchanged record without any native call and closes', async () => {
    storeSettings({ language: 'fr', audioDevice: HEADSET });
    const { user, onClose } = renderDialog();

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect(onClose).toHaveBeenCalledTimes(1);
    expect(sequence).toEqual(['save', 'close']);
    expect(stored()).toEqual({ ...DEFAULT_SETTINGS, language: 'fr', audioDevice: HEADSET });
  });

  it('stays open and says why when the disk refuses the record, with the stored hotkey and microphone back', async () => {
    storeSettings({ audioDevice: HEADSET });
    bridge.failStoreSaves(NO_SPACE);
    const { user, onClose } = renderDialog();
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Alt + V');
    await user.selectOptions(screen.getByLabelText('Transcription Language'), 'German');
    await openTab(user, 'Audio');
    await screen.findByRole('option', { name: 'Built-in Audio Analog Stereo (Default)' });
    await user.selectOptions(screen.getByLabelText('Microphone Device'), 'Built-in Audio Analog Stereo (Default)');

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect((await screen.findByRole('alert')).textContent).toBe(`The settings could not be saved: ${NO_SPACE}`);
    expect(sequence).toEqual([
      'hotkey Ctrl+Alt+V',
      `device ${BUILT_IN}`,
      'hotkey Super+Alt+V',
      `device ${HEADSET}`,
    ]);
    expect(onClose).not.toHaveBeenCalled();
    expect(stored()).toEqual({ ...DEFAULT_SETTINGS, audioDevice: HEADSET });
    expect(screen.getByLabelText('Microphone Device')).toHaveProperty('value', BUILT_IN);

    // Room again: the same edits are saved by the next press.
    bridge.failStoreSaves(null);
    sequence = [];
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    await waitFor(() => expect(sequence).toEqual(['hotkey Ctrl+Alt+V', `device ${BUILT_IN}`, 'save', 'close']));
    expect(stored()).toEqual({ ...DEFAULT_SETTINGS, hotkey: 'ctrl_alt_v', language: 'de', audioDevice: BUILT_IN });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('offers the texts of the General tab and follows the insertion method in its hint', async () => {
    const { user } = renderDialog();
    expect(screen.getByRole('heading', { name: 'Language & Input' })).toBeTruthy();
    const languages = within(screen.getByLabelText('Transcription Language')).getAllByRole('option');
    expect(languages.map((option) => option.textContent)).toEqual([
      'English',
      'Polski (Polish)',
      'Spanish',
      'French',
      'German',
      'Italian',
      'Portuguese',
      'Chinese',
      'Japanese',
      'Korean',
      'Arabic',
      'Hindi',
      'Russian',
    ]);
    expect(screen.getByRole('option', { name: /^Clipboard Paste \(.+\) - Fast$/ })).toBeTruthy();
    expect(screen.getByText(/^Uses clipboard paste \(.+\)\. Fast but may not work in terminals\.$/)).toBeTruthy();
    expect(screen.getByText('Automatically launch Quillmarch when you start your computer')).toBeTruthy();

    await user.selectOptions(screen.getByLabelText('Text Injection Method'), 'typing');
    expect(screen.queryByText(/Uses clipboard paste/)).toBeNull();
  });

  it('unticking retrieval context hides its block and forgets the project', async () => {
    storeSettings({ useRag: true, projectId: 'project-website' });
    const { user } = renderDialog();
    // Nobody is logged in, so the block offers a retry.
    expect(await screen.findByText('Could not load RAG configuration. Please check your connection.')).toBeTruthy();

    await user.click(screen.getByLabelText('Enable RAG Context (Context-Aware Transformations)'));
    expect(screen.queryByText('Could not load RAG configuration. Please check your connection.')).toBeNull();

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(stored()).toMatchObject({ useRag: false, projectId: null });
  });
}, HEAVY_TEST_MS);

describe('closing without saving', () => {
  it.each([
    ['"Cancel"', (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Cancel' }))],
    ['the X button', (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByRole('button', { name: 'Close' }))],
    ['Escape', (user: ReturnType<typeof userEvent.setup>) => user.keyboard('{Escape}')],
  ])('%s discards the edited copy', async (_, close) => {
    storeSettings({ language: 'fr' });
    const { user, onClose, reopen } = renderDialog();
    await user.selectOptions(screen.getByLabelText('Transcription Language'), 'German');
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Shift + V');

    await close(user);

    expect(onClose).toHaveBeenCalledTimes(1);
    expect(sequence).toEqual(['close']);
    expect(stored()?.language).toBe('fr');
    reopen();
    expect((screen.getByLabelText('Transcription Language') as HTMLSelectElement).value).toBe('fr');
    expect((screen.getByLabelText('Activation Hotkey') as HTMLSelectElement).value).toBe('win_alt_v');
  });

  it('ignores a click on the backdrop and Escape while closed', async () => {
    const { user, onClose, view } = renderDialog();
    await user.click(document.querySelector('.settings-overlay') as HTMLElement);
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeTruthy();

    view.rerender(<SettingsDialog isOpen={false} onClose={onClose} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('shows again the tab that was active when it closed', async () => {
    const { user, reopen } = renderDialog();
    await openTab(user, 'Appearance');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    reopen();
    expect(screen.getByRole('tab', { name: 'Appearance' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('heading', { name: 'Theme & Display' })).toBeTruthy();
  });
}, HEAVY_TEST_MS);

describe('the hotkey', () => {
  it('shows the registration error under the choice, keeps the dialog open and stores nothing', async () => {
    // A page whose dictation controller has not installed its handler yet.
    vi.resetModules();
    const { SettingsDialog: FreshDialog } = await import('./SettingsDialog');
    const onClose = vi.fn();
    render(<FreshDialog isOpen onClose={onClose} />);
    const user = userEvent.setup();
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Shift + V');

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect((await screen.findByRole('alert')).textContent).toBe('Hotkey handler not initialized');
    expect(onClose).not.toHaveBeenCalled();
    expect(stored()).toBeNull();
    expect(screen.getByRole('button', { name: 'Save Changes' })).toHaveProperty('disabled', false);
  });

  // Another program holds a combination: the service refuses it and says it is not registered.
  const NOT_REGISTERED = 'Not registered: another program holds this combination. Choose another, or start dictation from the tray menu.';
  function takenByAnotherProgram(...taken: string[]) {
    bridge.answer({
      'plugin:global-shortcut|is_registered': ({ shortcut }) => !taken.includes(String(shortcut)),
      'plugin:global-shortcut|register': ({ shortcuts }) => {
        if (taken.includes(String(shortcuts))) throw new CommandError(`${String(shortcuts)} is held by another application`);
        return null;
      },
    });
  }

  it('marks the stored hotkey as not registered when another program holds it, and not another choice', async () => {
    takenByAnotherProgram('Super+Alt+V');
    const { user } = renderDialog();
    expect((await screen.findByRole('status')).textContent).toBe(NOT_REGISTERED);
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Alt + V');
    expect(screen.queryByText(NOT_REGISTERED)).toBeNull();
  });

  it('saves a newly chosen hotkey that is taken, and stays open to say it is not registered', async () => {
    takenByAnotherProgram('Ctrl+Alt+V');
    const { user, onClose } = renderDialog();
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Alt + V');
    expect(screen.queryByText(NOT_REGISTERED)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect((await screen.findByRole('status')).textContent).toBe(NOT_REGISTERED);
    expect(stored()?.hotkey).toBe('ctrl_alt_v');
    expect(onClose).not.toHaveBeenCalled();
  });

  it('locks the save button and the choice while the new hotkey is being registered', async () => {
    let finish: () => void = () => {};
    bridge.answer({ 'plugin:global-shortcut|register': () => new Promise<null>((done) => (finish = () => done(null))) });
    const { user, onClose } = renderDialog();
    await user.selectOptions(screen.getByLabelText('Activation Hotkey'), 'Ctrl + Alt + V');

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    const applying = await screen.findByRole('button', { name: 'Applying Hotkey...' });
    expect(applying).toHaveProperty('disabled', true);
    expect(screen.getByLabelText('Activation Hotkey')).toHaveProperty('disabled', true);
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => finish());
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(stored()?.hotkey).toBe('ctrl_alt_v');
  });
}, HEAVY_TEST_MS);

describe('start on system login', () => {
  const box = () => screen.getByLabelText('Start on system login') as HTMLInputElement;

  it('switches the entry at once; "Cancel" keeps it and leaves the stored setting for the next save', async () => {
    const { user, reopen } = renderDialog();
    await waitFor(() => expect(bridge.callsOf('is_autostart_enabled_cmd')).toHaveLength(1));
    expect(box().checked).toBe(false);

    await user.click(box());

    await waitFor(() => expect(box().checked).toBe(true));
    expect(bridge.callsOf('enable_autostart_cmd')).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(stored()).toBeNull();

    reopen();
    await waitFor(() => expect(bridge.callsOf('is_autostart_enabled_cmd')).toHaveLength(2));
    expect(box().checked).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(stored()?.autoStart).toBe(true);
  });

  it('leaves the box as it was when switching fails, and logs why', async () => {
    bridge.answer({
      enable_autostart_cmd: () => {
        throw new CommandError('Failed to enable autostart: read-only folder');
      },
    });
    const { user } = renderDialog();
    await user.click(box());

    await waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith(
        '[SettingsDialog] Failed to toggle autostart:',
        'Failed to enable autostart: read-only folder',
      ),
    );
    expect(box().checked).toBe(false);
    expect(box().disabled).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));
    expect(stored()?.autoStart).toBe(false);
  });

  it('disables the box while the entry is being switched', async () => {
    let finish: () => void = () => {};
    bridge.answer({ enable_autostart_cmd: () => new Promise<null>((done) => (finish = () => done(null))) });
    const { user } = renderDialog();
    await user.click(box());
    await waitFor(() => expect(box().disabled).toBe(true));
    await act(async () => finish());
    await waitFor(() => expect(box().disabled).toBe(false));
    expect(box().checked).toBe(true);
  });
}, HEAVY_TEST_MS);

describe('the microphone', () => {
  it('takes the default microphone in place of the stored "default" and sends it on save', async () => {
    const { user } = renderDialog();
    await openTab(user, 'Audio');

    await waitFor(() =>
      expect((screen.getByLabelText('Microphone Device') as HTMLSelectElement).value).toBe(BUILT_IN),
    );
    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    expect(sequence).toEqual([`device ${BUILT_IN}`, 'save', 'close']);
    expect(stored()?.audioDevice).toBe(BUILT_IN);
  });

  it('keeps a stored microphone that is present, and lists the devices again each time the tab is entered', async () => {
    storeSettings({ audioDevice: HEADSET });
    const { user } = renderDialog();
    await openTab(user, 'Audio');
    await waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(2));
    expect((screen.getByLabelText('Microphone Device') as HTMLSelectElement).value).toBe(HEADSET);

    await openTab(user, 'General');
    await openTab(user, 'Audio');
    await user.click(screen.getByRole('button', { name: 'Refresh device list' }));
    await waitFor(() => expect(bridge.callsOf('list_audio_devices_cmd')).toHaveLength(3));
  });

  it.each([
    ['no microphones', () => [], 'No microphones found'],
    ['the list still loading', () => new Promise<AudioDevice[]>(() => {}), 'Loading devices...'],
  ])('with %s offers a single disabled line', async (_, answer, text) => {
    bridge.answer({ list_audio_devices_cmd: answer });
    const { user } = renderDialog();
    await openTab(user, 'Audio');
    await waitFor(() => expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([text]));
    expect(screen.getByLabelText('Microphone Device')).toHaveProperty('disabled', true);
  });

  it('keeps the previous list when the devices cannot be read', async () => {
    const { user } = renderDialog();
    await openTab(user, 'Audio');
    await screen.findByRole('option', { name: 'USB Headset Mono' });
    bridge.answer({
      list_audio_devices_cmd: () => {
        throw new CommandError('audio layer down');
      },
    });

    await user.click(screen.getByRole('button', { name: 'Refresh device list' }));

    await waitFor(() =>
      expect(consoleError).toHaveBeenCalledWith('[SettingsDialog] Failed to fetch audio devices:', 'audio layer down'),
    );
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual([
      'Built-in Audio Analog Stereo (Default)',
      'USB Headset Mono',
    ]);
  });

  it('saves even when the native side refuses the microphone', async () => {
    bridge.answer({
      set_audio_device_cmd: () => {
        throw new CommandError(`Device '${HEADSET}' not found`);
      },
    });
    const { user, onClose } = renderDialog();
    await openTab(user, 'Audio');
    await screen.findByRole('option', { name: 'USB Headset Mono' });
    await user.selectOptions(screen.getByLabelText('Microphone Device'), 'USB Headset Mono');

    await user.click(screen.getByRole('button', { name: 'Save Changes' }));

    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(consoleError).toHaveBeenCalledWith(
      '[SettingsDialog] Failed to set audio device:',
      `Device '${HEADSET}' not found`,
    );
    expect(stored()?.audioDevice).toBe(HEADSET);
  });
}, HEAVY_TEST_MS);

describe('the theme of the dialog', () => {
  function preferLight(light: boolean) {
    vi.stubGlobal('matchMedia', (query: string) => ({ matches: light && query === '(prefers-color-scheme: light)' }));
  }

  it.each([
    ['dark', true, false],
    ['light', false, true],
    ['auto', true, true],
    ['auto', false, false],
  ])('theme "%s" with a light system scheme %s draws light: %s', (theme, systemLight, light) => {
    preferLight(systemLight);
    storeSettings({ theme });
    renderDialog();
    expect(document.querySelector('.settings-overlay')?.classList.contains('light-theme')).toBe(light);
  });

  it('marks the chosen theme and visualizer as active', async () => {
    storeSettings({ theme: 'auto', visualizerStyle: 'simple' });
    const { user } = renderDialog();
    await openTab(user, 'Audio');
    expect(screen.getByRole('button', { name: 'Simple Bar' }).className).toBe('visualizer-option active');
    expect(screen.getByRole('button', { name: 'Equalizer Bars' }).className).toBe('visualizer-option');
    await openTab(user, 'Appearance');
    expect(screen.getByRole('button', { name: 'Auto' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Dark' }).getAttribute('aria-pressed')).toBe('false');
  });
}, HEAVY_TEST_MS);
