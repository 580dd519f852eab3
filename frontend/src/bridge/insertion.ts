// What became of an insertion, as the native side reports it. Text that did not go in
// waits on the clipboard for the user; the page must say so.
import { failureText } from './bridge';
import { nativeCommands, type InsertionMethod } from './commands';

/** Why the text waits on the clipboard instead of in the user's window. */
export type LeftOnClipboard =
  /** The window of the dictation's start is gone, on another workspace, or under a modal dialog. */
  | 'window-gone'
  /** No window had the focus (a click on the bare desktop ended the dictation). */
  | 'no-window'
  /** The keyboard did not take the paste keys. */
  | 'keys-refused'
  /** The paste keys went out but the window did not fetch the text. */
  | 'unconfirmed'
  /** The user pressed a key while the text was typed: what was typed stays, the rest waits. */
  | 'typing-stopped'
  /** An earlier text was still being typed. */
  | 'still-typing';

export type InsertionReport =
  | { kind: 'inserted' }
  | { kind: 'on-clipboard'; reason: LeftOnClipboard }
  /** Nothing went in and the clipboard could not take the text either. */
  | { kind: 'failed'; error: string };

// The native side's failures that leave the text on the clipboard, by their texts.
const LEFT_ON_CLIPBOARD: Record<string, LeftOnClipboard> = {
  'Failed to restore window focus': 'window-gone',
  'No window to insert into': 'no-window',
  'Paste keystrokes were not accepted': 'keys-refused',
  'Typing stopped at a key press': 'typing-stopped',
  'An earlier text is still being typed': 'still-typing',
};

function outcomeOf(value: unknown): unknown {
  return typeof value === 'object' && value !== null ? (value as { outcome?: unknown }).outcome : undefined;
}

/** Inserts the text; never rejects. */
export async function insertText(text: string, method: InsertionMethod, restoreFocus: boolean): Promise<InsertionReport> {
  try {
    const reply = await nativeCommands.injectText(text, method, restoreFocus);
    if (outcomeOf(reply) === 'unconfirmed') return { kind: 'on-clipboard', reason: 'unconfirmed' };
    return { kind: 'inserted' };
  } catch (error) {
    const message = failureText(error);
    const reason = Object.hasOwn(LEFT_ON_CLIPBOARD, message) ? LEFT_ON_CLIPBOARD[message] : undefined;
    return reason ? { kind: 'on-clipboard', reason } : { kind: 'failed', error: message };
  }
}
