// The overlay's texts, worked out from the dictation's state.
import type { ReplyContextInfo } from '../../dictation/replyContext';
import type { TransformInfo } from '../../dictation/transformInfo';

const SUBJECT_LIMIT = 34;
const SUBJECT_CUT = 31;

export interface StatusInput {
  isListening: boolean;
  /** The name of the style chosen in the tray, or null for none. */
  styleName: string | null;
  hotkeyLabel: string;
  loggedIn: boolean;
  isLoginOpen: boolean;
}

/** The transcript area: the transcript, else what the overlay is waiting for. */
export function displayText(transcript: string, isListening: boolean): string {
  if (transcript !== '') return transcript;
  return isListening ? 'Listening...' : 'Ready';
}

/** The status line of the top row. */
export function statusText({ isListening, styleName, hotkeyLabel, loggedIn, isLoginOpen }: StatusInput): string {
  if (!loggedIn && !isListening && !isLoginOpen) return 'Not logged in';
  if (!isListening) return hotkeyLabel;
  return styleName ? `${styleName} \u2022 Click to stop` : 'Click to stop';
}

function capitalized(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The small labels of the meta row, in their order; only those with text. */
export function metaLabels(reply: ReplyContextInfo | null, transform: TransformInfo | null): string[] {
  const labels: string[] = [];
  if (reply) {
    const kind = reply.type === 'email' ? 'Email' : 'Message';
    labels.push(reply.platform ? `Reply: ${kind} (${capitalized(reply.platform)})` : `Reply: ${kind}`);
    if (reply.subject) {
      const subject = reply.subject.length > SUBJECT_LIMIT ? `${reply.subject.slice(0, SUBJECT_CUT)}...` : reply.subject;
      labels.push(`Subject: ${subject}`);
    }
  }
  if (transform?.provider) {
    labels.push(transform.model ? `Model: ${transform.provider}/${transform.model}` : `Model: ${transform.provider}`);
  }
  if (transform?.ragEnabled === true) {
    labels.push(transform.ragUsed === false ? 'Context: RAG (no hits)' : 'Context: RAG');
  }
  return labels;
}
