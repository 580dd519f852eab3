// The expressions the linear scans stand in for. They are the oracle on short texts, where
// their backtracking costs nothing. Shared by the scans' unit test and their fuzz script.
import { containsEmailAddress, containsWroteLine, wroteLineSender } from '../dictation/linearScans';

const EMAIL_ADDRESS = /\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b/i;
const WROTE_LINE = /on\s.+\swrote:/i;
const WROTE_SENDER = /on\s.+?\s((?:.+?<.+?>)|(?:.+?))\s+wrote:/i;

export interface ScanUnderTest {
  name: string;
  scan: (text: string) => boolean | string | null;
  expression: (text: string) => boolean | string | null;
  /** Whether the expression finds something in the text, to judge how telling a sample is. */
  matches: (text: string) => boolean;
}

export const SCANS = {
  emailAddress: {
    name: 'e-mail address',
    scan: containsEmailAddress,
    expression: (text) => EMAIL_ADDRESS.test(text),
    matches: (text) => EMAIL_ADDRESS.test(text),
  },
  wroteLine: {
    name: '"on … wrote:" line',
    scan: containsWroteLine,
    expression: (text) => WROTE_LINE.test(text),
    matches: (text) => WROTE_LINE.test(text),
  },
  wroteSender: {
    name: 'the sender of the first "on … wrote:"',
    scan: wroteLineSender,
    expression: (text) => WROTE_SENDER.exec(text)?.[1] ?? null,
    matches: (text) => WROTE_SENDER.test(text),
  },
} satisfies Record<string, ScanUnderTest>;

/** The texts on which the scan and its expression differ, each with both answers. */
export function disagreements(scan: ScanUnderTest, texts: Iterable<string>, limit = 5): string[] {
  const found: string[] = [];
  for (const text of texts) {
    const scanned = scan.scan(text);
    const expected = scan.expression(text);
    if (scanned === expected) continue;
    found.push(`${JSON.stringify(text)}: scan ${JSON.stringify(scanned)}, expression ${JSON.stringify(expected)}`);
    if (found.length >= limit) break;
  }
  return found;
}
