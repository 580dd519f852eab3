// A rewrite that fell back to the raw text looks like any other result to its reader, so the
// fallbacks are marked where they are made: the dictation tells the user the style was not applied.
import type { TransformResult } from './records';

const fallbacks = new WeakSet<TransformResult>();

/** The result of a rewrite that did not happen: the text as it was given. */
export function unchangedRewrite(text: string): TransformResult {
  const result: TransformResult = { text };
  fallbacks.add(result);
  return result;
}

export function isUnchangedRewrite(result: TransformResult): boolean {
  return fallbacks.has(result);
}
