// The reply context: text the user copied before dictating (an e-mail or a chat message
// being answered). It is shown in the overlay and travels with a style rewrite. Nothing
// here changes the clipboard.
import { clipboard } from '../bridge/platform';
import {
  buildEmailContextText,
  classifyReplyContext,
  CONTEXT_EXCERPT_LENGTH,
  type ReplyPlatform,
  type ReplyType,
} from './replyClassifier';

export type { ReplyPlatform, ReplyType };

export interface ReplyContextInfo {
  type: ReplyType;
  platform?: ReplyPlatform;
  subject?: string;
}

export interface ReplyContext extends ReplyContextInfo {
  /** The text sent with a rewrite: the e-mail's header lines and an excerpt, or an excerpt. */
  text: string;
}

/** Where the dictation keeps its reply context: the held record, and the overlay's copy. */
export interface ReplyContextHolder {
  current(): ReplyContext | null;
  replace(context: ReplyContext | null): void;
}

/** The reply context found in copied text, or null when the text is not one. */
export function replyContextFromText(text: string): ReplyContext | null {
  const classification = classifyReplyContext(text);
  if (!classification) return null;
  const trimmed = text.trim();
  if (classification.type === 'email') {
    const context: ReplyContext = { type: 'email', text: buildEmailContextText(trimmed, classification.meta) };
    if (classification.subject !== undefined) context.subject = classification.subject;
    return context;
  }
  const context: ReplyContext = { type: classification.type, text: trimmed.slice(0, CONTEXT_EXCERPT_LENGTH) };
  if (classification.type === 'message' && classification.platform !== undefined) context.platform = classification.platform;
  return context;
}

/** The reply context on the clipboard now; null when it holds no text or no reply. */
export async function readReplyContext(): Promise<ReplyContext | null> {
  try {
    const text: unknown = await clipboard.readText();
    return typeof text === 'string' ? replyContextFromText(text) : null;
  } catch {
    // No text on the clipboard (an image, nothing at all) is the common case, not an error.
    return null;
  }
}

/**
 * Reads the clipboard into `holder`. Without `overwrite`, a context already held is kept
 * and the clipboard is not read.
 */
export async function captureReplyContext(holder: ReplyContextHolder, { overwrite = true } = {}): Promise<void> {
  if (!overwrite && holder.current() !== null) return;
  holder.replace(await readReplyContext());
}

/** What the overlay shows of a context: everything but its text. */
export function replyContextInfo(context: ReplyContext | null): ReplyContextInfo | null {
  if (!context) return null;
  const { text: _text, ...info } = context;
  return info;
}

/** The `context` record of a rewrite request; a platform that was not recognised is left out. */
export function transformContextOf(context: ReplyContext): { type: ReplyType; platform?: ReplyPlatform } {
  return context.platform === undefined ? { type: context.type } : { type: context.type, platform: context.platform };
}
