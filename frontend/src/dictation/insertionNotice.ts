// What the overlay tells the user when the dictated text waits on the clipboard instead
// of in their window: why, and how to paste it.
import type { LeftOnClipboard } from '../bridge/insertion';

const HOW_TO_PASTE = 'paste it with Ctrl+V (Ctrl+Shift+V in a terminal).';

const WHY: Record<LeftOnClipboard, string> = {
  'window-gone': 'Your window could not be brought back. The text is on the clipboard:',
  'no-window': 'No window had the focus. The text is on the clipboard:',
  'keys-refused': 'The paste keys were refused. The text is on the clipboard:',
  unconfirmed: 'If the text did not appear, it is on the clipboard:',
  'typing-stopped': 'Typing stopped at your key press. The rest of the text is on the clipboard:',
  'still-typing': 'An earlier text was still being typed. This one is on the clipboard:',
};

export function insertionNoticeText(reason: LeftOnClipboard): string {
  return `${WHY[reason]} ${HOW_TO_PASTE}`;
}
