// Tells whether copied text is an e-mail, a message (and on which platform) or other prose,
// and reads an e-mail's subject, sender and recipient. Every pattern ignores letter case.
import { containsEmailAddress, containsWroteLine, wroteLineSender } from './linearScans';

export type ReplyType = 'email' | 'message' | 'generic';
export type ReplyPlatform = 'linkedin' | 'twitter' | 'slack' | 'teams' | 'whatsapp' | 'discord';

export interface EmailMeta {
  subject?: string;
  from?: string;
  to?: string;
}

export type ReplyClassification =
  | { type: 'email'; subject?: string; meta: EmailMeta }
  | { type: 'message'; platform?: ReplyPlatform }
  | { type: 'generic' };

/** How much of a context text is kept of the copied text. */
export const CONTEXT_EXCERPT_LENGTH = 1200;

const MIN_LENGTH = 30;
const GENERIC_MIN_LENGTH = 40;
const QUESTION_MIN_LENGTH = 40;
const GREETING_MESSAGE_MIN_LENGTH = 50;
const LONG_MESSAGE_MIN_LENGTH = 100;

const HEADER_LINES = [/^from:\s.+/im, /^to:\s.+/im, /^subject:\s.+/im, /^sent:\s.+/im];
const REPLY_MARKER = /-----original message-----|forwarded message|begin forwarded/i;
const SUBJECT_LINE = /^(subject:|re:|fwd:|fw:)\s.+/im;
const GREETING = /^(hi|hello|dear|hey|good morning|good afternoon|good evening)\b/im;
const SIGN_OFF = /(best regards|kind regards|sincerely|thanks|thank you|cheers|regards|best|warm regards|yours truly|respectfully)\b/i;

/** Tried in this order; the first platform with any matching cue wins. */
const PLATFORM_CUES: readonly (readonly [ReplyPlatform, RegExp])[] = [
  ['linkedin', /linkedin|inmail|view profile|message from|connect with/i],
  ['twitter', /twitter\.com|x\.com|tweet|retweeted|@\w/i],
  ['slack', /slack|channel|thread|workspace/i],
  ['teams', /microsoft teams|teams chat|teams meeting/i],
  ['whatsapp', /whatsapp|wa\.me/i],
  ['discord', /discord|server|#\w+-\w+/i],
];

const SUBJECT_META = /^(subject:|re:|fwd:)\s*(.+)$/im;
const FROM_META = /^from:\s*(.+)$/im;
const TO_META = /^to:\s*(.+)$/im;

function nonEmpty(value: string | undefined): string | undefined {
  return value === undefined || value === '' ? undefined : value;
}

export function parseEmailMeta(text: string): EmailMeta {
  const subjectMatch = SUBJECT_META.exec(text);
  const subject = subjectMatch ? subjectMatch[2].trim() || subjectMatch[0].trim() : undefined;

  let from = nonEmpty(FROM_META.exec(text)?.[1].trim());
  if (from === undefined) from = nonEmpty(wroteLineSender(text)?.trim());

  const to = nonEmpty(TO_META.exec(text)?.[1].trim());

  const meta: EmailMeta = {};
  if (subject !== undefined) meta.subject = subject;
  if (from !== undefined) meta.from = from;
  if (to !== undefined) meta.to = to;
  return meta;
}

export function buildEmailContextText(text: string, meta: EmailMeta): string {
  const lines: string[] = [];
  if (meta.subject) lines.push(`Subject: ${meta.subject}`);
  if (meta.from) lines.push(`From: ${meta.from}`);
  if (meta.to) lines.push(`To: ${meta.to}`);
  lines.push('Message excerpt:');
  lines.push(text.trim().slice(0, CONTEXT_EXCERPT_LENGTH));
  return lines.join('\n');
}

function nonEmptyLineCount(text: string): number {
  return text.split(/\r?\n/).filter((line) => line.length > 0).length;
}

export function classifyReplyContext(text: string): ReplyClassification | null {
  const trimmed = text.trim();
  if (trimmed.length < MIN_LENGTH) return null;

  const headerCount = HEADER_LINES.filter((pattern) => pattern.test(trimmed)).length;
  const hasReplyMarker = REPLY_MARKER.test(trimmed) || containsWroteLine(trimmed);
  const hasSubjectLine = SUBJECT_LINE.test(trimmed);
  const hasGreetingOrSignOff = GREETING.test(trimmed) || SIGN_OFF.test(trimmed);
  // Only worked out when a rule needs it: the address scan is the costliest cue.
  const hasAddress = () => containsEmailAddress(trimmed);

  const isEmail =
    headerCount >= 2 ||
    hasReplyMarker ||
    (hasSubjectLine && (hasGreetingOrSignOff || hasAddress())) ||
    (hasGreetingOrSignOff && hasAddress());
  if (isEmail) {
    const meta = parseEmailMeta(trimmed);
    return { type: 'email', subject: meta.subject, meta };
  }

  const platform = PLATFORM_CUES.find(([, cue]) => cue.test(trimmed))?.[0];
  if (platform !== undefined) return { type: 'message', platform };

  if (nonEmptyLineCount(trimmed) >= 2 || trimmed.length >= LONG_MESSAGE_MIN_LENGTH) return { type: 'message' };
  if (hasGreetingOrSignOff && trimmed.length >= GREETING_MESSAGE_MIN_LENGTH) return { type: 'message' };
  if (trimmed.endsWith('?') && trimmed.length >= QUESTION_MIN_LENGTH) return { type: 'message' };
  if (trimmed.length >= GENERIC_MIN_LENGTH) return { type: 'generic' };
  return null;
}
