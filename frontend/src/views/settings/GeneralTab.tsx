// The General tab: language, retrieval context, insertion method, automatic rewrite,
// hotkey and start on login.
import { Cloud, Database, Power, RefreshCw } from 'lucide-react';
import { HOTKEY_OPTIONS, PASTE_SHORTCUT_LABEL } from '../../hotkey/hotkey';
import { PRODUCT_WORD } from '../branding';
import { CheckboxSetting } from './controls';
import { RetrievalBlock } from './RetrievalBlock';
import { LANGUAGE_OPTIONS } from './settingsOptions';
import type { SettingsDialogModel } from './useSettingsDialog';

export function GeneralTab({ model }: { model: SettingsDialogModel }) {
  const { editedSettings, updateDraft, applyingHotkey, hotkeyError } = model;

  return (
    <div className="settings-section">
      <h3>Language &amp; Input</h3>

      <div className="setting-item">
        <label htmlFor="settings-language">Transcription Language</label>
        <select
          id="settings-language"
          value={editedSettings.language}
          onChange={(event) => updateDraft('language', event.target.value)}
        >
          {LANGUAGE_OPTIONS.map(({ code, name }) => (
            <option key={code} value={code}>
              {name}
            </option>
          ))}
        </select>
        <p className="setting-hint">Select your primary language for better accuracy</p>
      </div>

      <CheckboxSetting
        checked={editedSettings.useRag}
        icon={Database}
        label="Enable RAG Context (Context-Aware Transformations)"
        hint="Use your documents to improve text transformations with relevant context"
        onChange={(checked) => updateDraft('useRag', checked)}
      />

      {editedSettings.useRag && (
        <div className="setting-item">
          <RetrievalBlock model={model} />
        </div>
      )}

      <div className="setting-item">
        <label htmlFor="settings-injection">Text Injection Method</label>
        <select
          id="settings-injection"
          value={editedSettings.injectionMethod}
          onChange={(event) => updateDraft('injectionMethod', event.target.value)}
        >
          <option value="clipboard">Clipboard Paste ({PASTE_SHORTCUT_LABEL}) - Fast</option>
          <option value="typing">Character-by-Character - Universal</option>
        </select>
        <p className="setting-hint">
          {editedSettings.injectionMethod === 'clipboard'
            ? `Uses clipboard paste (${PASTE_SHORTCUT_LABEL}). Fast but may not work in terminals.`
            : 'Types each character individually. Slower but works everywhere including terminals and chat interfaces.'}
        </p>
      </div>

      <CheckboxSetting
        checked={editedSettings.autoTransformOnContext}
        icon={Cloud}
        label={'Auto\u2011rewrite when context is detected'}
        hint={
          'When enabled, the app uses your default style to rewrite replies (LLM\u2011style) if it detects email or ' +
          'message context. Leave off for raw transcription.'
        }
        onChange={(checked) => updateDraft('autoTransformOnContext', checked)}
      />

      <div className="setting-item">
        <label htmlFor="settings-hotkey">Activation Hotkey</label>
        <select
          id="settings-hotkey"
          value={editedSettings.hotkey}
          disabled={applyingHotkey}
          onChange={(event) => updateDraft('hotkey', event.target.value)}
        >
          {HOTKEY_OPTIONS.map(({ value, label }) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        <p className="setting-hint">Press this combination to start/stop dictation</p>
        {!model.hotkeyRegistered && editedSettings.hotkey === model.storedHotkey && (
          <p className="setting-hint error" role="status">
            Not registered: another program holds this combination. Choose another, or start dictation from the tray
            menu.
          </p>
        )}
        {hotkeyError && (
          <p className="setting-hint error" role="alert">
            {hotkeyError}
          </p>
        )}
      </div>

      <CheckboxSetting
        checked={model.autostartEnabled}
        disabled={model.togglingAutostart}
        icon={Power}
        label="Start on system login"
        after={model.togglingAutostart && <RefreshCw className="w-3 h-3 spin" aria-hidden="true" />}
        hint={`Automatically launch ${PRODUCT_WORD} when you start your computer`}
        onChange={(checked) => void model.toggleAutostart(checked)}
      />
    </div>
  );
}
