// The Appearance tab: the colour scheme.
import { THEME_OPTIONS } from './settingsOptions';
import type { SettingsDialogModel } from './useSettingsDialog';

export function AppearanceTab({ model }: { model: SettingsDialogModel }) {
  const { editedSettings, updateDraft } = model;

  return (
    <div className="settings-section">
      <h3>Theme &amp; Display</h3>

      <div className="setting-item">
        <label id="settings-theme-label">Theme</label>
        <div className="theme-options" role="group" aria-labelledby="settings-theme-label">
          {THEME_OPTIONS.map(({ value, label }) => (
            <button
              key={value}
              type="button"
              aria-pressed={editedSettings.theme === value}
              className={editedSettings.theme === value ? 'theme-option active' : 'theme-option'}
              onClick={() => updateDraft('theme', value)}
            >
              <div className={`theme-preview ${value}`} aria-hidden="true" />
              <span>{label}</span>
            </button>
          ))}
        </div>
        <p className="setting-hint">Choose your preferred color scheme</p>
      </div>
    </div>
  );
}
