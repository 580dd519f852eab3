import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { DEFAULT_SETTINGS, SETTINGS_STORAGE_KEY, type SaveResult, getSettings, saveSettings } from './settingsStore';
import { useSettings } from './useSettings';

const NO_SPACE = 'failed to write /data/settings.json: No space left on device';

function LanguagePicker({ name }: { name: string }) {
  const { settings, updateSetting, updateSettings } = useSettings();
  const [outcome, setOutcome] = useState('');
  const report = (saving: Promise<SaveResult>) =>
    void saving.then((result) => setOutcome(result.ok ? 'saved' : `not saved: ${result.error}`));
  return (
    <section aria-label={name}>
      <p>
        {name} language: {settings.language}, theme: {settings.theme}
      </p>
      <output>{outcome}</output>
      <button onClick={() => report(updateSetting('language', 'pl'))}>{name} Polish</button>
      <button onClick={() => report(updateSettings({ language: 'de', theme: 'light' }))}>{name} German light</button>
      <button
        onClick={() => {
          void updateSetting('language', 'fr');
          void updateSetting('theme', 'auto');
        }}
      >
        {name} French auto
      </button>
    </section>
  );
}

describe('useSettings', () => {
  let bridge: FakeBridge;
  const saved = () => bridge.storeFile('settings.json')?.[SETTINGS_STORAGE_KEY];

  beforeEach(async () => {
    bridge = installFakeBridge();
    await saveSettings({ ...DEFAULT_SETTINGS });
  });
  afterEach(() => {
    cleanup();
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it('shows the stored settings on first render', async () => {
    await saveSettings({ ...DEFAULT_SETTINGS, language: 'es' });
    render(<LanguagePicker name="A" />);
    expect(screen.getByText('A language: es, theme: dark')).toBeTruthy();
  });

  it('saves, and two components both show a change made through either', async () => {
    render(
      <>
        <LanguagePicker name="A" />
        <LanguagePicker name="B" />
      </>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'A Polish' }));
    expect(await screen.findByText('A language: pl, theme: dark')).toBeTruthy();
    expect(screen.getByText('B language: pl, theme: dark')).toBeTruthy();
    expect(saved()).toMatchObject({ language: 'pl' });

    fireEvent.click(screen.getByRole('button', { name: 'B German light' }));
    expect(await screen.findByText('A language: de, theme: light')).toBeTruthy();
    expect(getSettings()).toMatchObject({ language: 'de', theme: 'light' });
  });

  it('keeps both changes of two updates made one after the other', async () => {
    render(<LanguagePicker name="A" />);
    fireEvent.click(screen.getByRole('button', { name: 'A French auto' }));
    expect(await screen.findByText('A language: fr, theme: auto')).toBeTruthy();
    expect(saved()).toMatchObject({ language: 'fr', theme: 'auto' });
  });

  it('never shows a change the disk refused, and saves again once the disk allows', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<LanguagePicker name="A" />);
    bridge.failStoreSaves(NO_SPACE);
    fireEvent.click(screen.getByRole('button', { name: 'A Polish' }));
    expect(await screen.findByText(`not saved: ${NO_SPACE}`)).toBeTruthy();
    expect(screen.getByText('A language: en, theme: dark')).toBeTruthy();
    expect(saved()).toMatchObject({ language: 'en' });

    bridge.failStoreSaves(null);
    fireEvent.click(screen.getByRole('button', { name: 'A German light' }));
    expect(await screen.findByText('saved')).toBeTruthy();
    expect(screen.getByText('A language: de, theme: light')).toBeTruthy();
    expect(saved()).toMatchObject({ language: 'de', theme: 'light' });
  });

  it('follows a save made elsewhere', async () => {
    render(<LanguagePicker name="A" />);
    await act(() => saveSettings({ ...DEFAULT_SETTINGS, language: 'it' }));
    expect(screen.getByText('A language: it, theme: dark')).toBeTruthy();
  });
});
