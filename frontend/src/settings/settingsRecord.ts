// The field-by-field check of a stored settings record. A record comes from a file the
// user, an older build or a damaged disk may have written: a field of the wrong type or
// value must not reach the rest of the page (a hotkey of ["win","alt"] would be shown as
// the default's label while no hotkey works), so each one falls back to its default and
// says so, and the rest of the record is kept.
import { HOTKEY_ACCELERATORS } from '../hotkey/hotkey';

export interface AppSettings {
  language: string;
  hotkey: string;
  theme: 'light' | 'dark' | 'auto' | string;
  audioDevice: string;
  visualizerStyle: 'equalizer' | 'waveform' | 'simple' | string;
  autoStart: boolean;
  useRag: boolean;
  projectId: string | null;
  injectionMethod: 'clipboard' | 'typing' | string;
  autoTransformOnContext: boolean;
  ragMode: string;
}

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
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

/** Why a field's stored value is not used, as the rest of a sentence naming the field. */
type FieldCheck = (value: unknown) => string | null;

const describe = (value: unknown): string => {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  return typeof value === 'object' ? 'an object' : `a ${typeof value}`;
};

const text: FieldCheck = (value) =>
  typeof value === 'string' && value !== '' ? null : `is ${describe(value)}, not a non-empty text`;
const flag: FieldCheck = (value) => (typeof value === 'boolean' ? null : `is ${describe(value)}, not true or false`);
const textOrNull: FieldCheck = (value) =>
  value === null || typeof value === 'string' ? null : `is ${describe(value)}, not a text or null`;
const oneOf =
  (...choices: string[]): FieldCheck =>
  (value) => {
    if (typeof value !== 'string') return `is ${describe(value)}, not one of ${choices.join(', ')}`;
    return choices.includes(value) ? null : `is not one of ${choices.join(', ')}`;
  };

const FIELD_CHECKS: Readonly<Record<keyof AppSettings, FieldCheck>> = {
  language: text,
  hotkey: oneOf(...Object.keys(HOTKEY_ACCELERATORS)),
  theme: oneOf('light', 'dark', 'auto'),
  audioDevice: text,
  visualizerStyle: oneOf('equalizer', 'waveform', 'simple'),
  autoStart: flag,
  useRag: flag,
  projectId: textOrNull,
  injectionMethod: oneOf('clipboard', 'typing'),
  autoTransformOnContext: flag,
  ragMode: text,
};

/** A field that was stored but is not in force, and why. */
export interface DroppedField {
  field: keyof AppSettings;
  reason: string;
}

export type CheckedRecord =
  | { readable: true; settings: AppSettings; dropped: DroppedField[] }
  | { readable: false; reason: string };

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

/**
 * The stored record laid over the defaults, field by field. A field that is missing keeps
 * its default silently; one of the wrong type or value keeps its default and is reported.
 * A key the defaults lack is kept, so a newer build's settings survive an older one. A
 * value that is not a record at all is unreadable as a whole.
 */
export function checkSettingsRecord(stored: unknown): CheckedRecord {
  if (!isPlainRecord(stored)) return { readable: false, reason: `it is ${describe(stored)}, not a settings record` };
  const settings: Record<string, unknown> = { ...DEFAULT_SETTINGS };
  const dropped: DroppedField[] = [];
  for (const [key, value] of Object.entries(stored)) {
    if (!Object.hasOwn(FIELD_CHECKS, key)) {
      settings[key] = value;
      continue;
    }
    const field = key as keyof AppSettings;
    const reason = FIELD_CHECKS[field](value);
    if (reason === null) settings[field] = value;
    else dropped.push({ field, reason });
  }
  return { readable: true, settings: settings as unknown as AppSettings, dropped };
}

/** The one line that names a field not in force and what is used instead. */
export function droppedFieldLine(dropped: DroppedField): string {
  return `[Settings] The stored "${dropped.field}" ${dropped.reason}; using the default ${JSON.stringify(DEFAULT_SETTINGS[dropped.field])}`;
}
