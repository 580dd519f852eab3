import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS, SETTINGS_STORAGE_KEY, getSettings, saveSettings } from './settingsStore';
import { useSettings } from './useSettings';

function LanguagePicker({ name }: { name: string }) {
  const { settings, updateSetting, updateSettings } = useSettings();
  return (
    <section aria-label={name}>
      <p>
        {name} language: {settings.language}, theme: {settings.theme}
      </p>
      <button onClick={() => updateSetting('language', 'pl')}>{name} Polish</button>
      <button onClick={() => updateSettings({ language: 'de', theme: 'light' })}>{name} German light</button>
      <button
        onClick={() => {
          updateSetting('language', 'fr');
          updateSetting('theme', 'auto');
        }}
      >
        {name} French auto
      </button>
    </section>
  );
}

describe('useSettings', () => {
  beforeEach(() => {
    localStorage.clear();
    saveSettings({ ...DEFAULT_SETTINGS });
  });
  afterEach(cleanup);

  it('shows the stored settings on first render', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ language: 'es' }));
    render(<LanguagePicker name="A" />);
    expect(screen.getByText('A language: es, theme: dark')).toBeTruthy();
    expect(getSettings().language).toBe('es');
  });

  it('saves at once, and two components both show a change made through either', () => {
    render(
      <>
        <LanguagePicker name="A" />
        <LanguagePicker name="B" />
      </>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'A Polish' }));
    expect(screen.getByText('A language: pl, theme: dark')).toBeTruthy();
    expect(screen.getByText('B language: pl, theme: dark')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!).language).toBe('pl');

    fireEvent.click(screen.getByRole('button', { name: 'B German light' }));
    expect(screen.getByText('A language: de, theme: light')).toBeTruthy();
    expect(getSettings()).toMatchObject({ language: 'de', theme: 'light' });
  });

  it('keeps both changes of two updates made one after the other', () => {
    render(<LanguagePicker name="A" />);
    fireEvent.click(screen.getByRole('button', { name: 'A French auto' }));
    expect(screen.getByText('A language: fr, theme: auto')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!)).toMatchObject({ language: 'fr', theme: 'auto' });
  });

  it('follows a save made elsewhere', () => {
    render(<LanguagePicker name="A" />);
    act(() => saveSettings({ ...DEFAULT_SETTINGS, language: 'it' }));
    expect(screen.getByText('A language: it, theme: dark')).toBeTruthy();
  });
});
