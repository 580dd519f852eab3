import { describe, expect, it } from 'vitest';
import { HEAVY_TEST_MS } from '../test/deadlines';
import { SCANS, type ScanUnderTest, disagreements } from '../test/linearScanOracle';
import { containsEmailAddress, containsWroteLine, wroteLineSender } from './linearScans';

// Every text made of one choice per slot, in order: near misses and matches of each part of
// an expression, side by side. A larger, seeded search over random texts is
// fuzz/linearScans.ts (npm run fuzz:scans).
function everyText(slots: readonly (readonly string[])[]): string[] {
  return slots.reduce<string[]>((texts, choices) => texts.flatMap((text) => choices.map((choice) => text + choice)), ['']);
}

const EMAIL_TEXTS = everyText([
  // before the local part: nothing, a space, a letter that is no word character (\w is
  // ASCII), a word character, a symbol of the local part
  ['', ' ', 'é', 'a', '-'],
  // the local part: empty, a word character of each kind, symbols only, a dotted name
  ['', 'a', '9', '_', '.', '%+', 'a.b'],
  ['@'],
  // the domain before its last dot: empty, a letter, a digit, a hyphen, a dot, a dotted name
  ['', 'b', '9', '-', '.', 'b.c'],
  ['.', ''],
  // the top-level part: too short, long enough, in capitals, then a digit, "_" or a letter \b does not see
  ['', 'c', 'co', 'CO', 'c9', 'co_', 'coé'],
  // after it: what keeps or breaks the closing \b, and a second address
  ['', '.', ' ', '9', '_', '@b.co'],
]);

const WROTE_TEXTS = everyText([
  ['', 'x', 'on\vx ', '\n'],
  // "on" in any case, and a lone "o"
  ['on', 'ON', 'o'],
  // the \s after "on": a space, a line break pair, a separator that is also a break, one that is not, a letter
  [' ', '\r\n', '\u2028', '\ufeff', 'x'],
  // the stretch before the sender and the sender itself, with and without "<…>"
  ['', 'x', 'Ann <a@b>', 'a <b> c', 'a < b', '<x', 'x\ny', 'on x'],
  // the \s+ before "wrote:"
  [' ', '\u3000 ', '\n', ''],
  ['wrote:', 'WROTE:', 'wrote'],
  // and what follows: nothing, a second line of the kind, a quoted line
  ['', ' on y wrote:', '\n> x'],
]);

/** The texts must hold both outcomes in number, or the comparison proves little. */
function expectBothOutcomes(scan: ScanUnderTest, texts: string[]) {
  const found = texts.filter(scan.matches).length;
  expect(found).toBeGreaterThan(texts.length / 20);
  expect(found).toBeLessThan((texts.length * 19) / 20);
}

describe('linear scans give what their expressions give', () => {
  it.each([
    { scan: SCANS.emailAddress, texts: EMAIL_TEXTS },
    { scan: SCANS.wroteLine, texts: WROTE_TEXTS },
    { scan: SCANS.wroteSender, texts: WROTE_TEXTS },
  ])('$scan.name', ({ scan, texts }) => {
    expectBothOutcomes(scan, texts);
    expect(disagreements(scan, texts)).toEqual([]);
  });

  it.each([
    ['a plain sender', 'On Monday Ann Lee wrote:\n> see you', 'Ann Lee'],
    ['a sender after a date', 'On Tue, 2 Jan 2024, Bob Smith wrote:', '2 Jan 2024, Bob Smith'],
    ['a sender with an address in angle brackets', 'On Tue Bob Smith <bob@example.com> wrote:', 'Bob Smith <bob@example.com>'],
    ['the first of two lines', 'on a X wrote:\non b Y wrote:', 'X'],
    ['none without "wrote:"', 'On Monday Ann Lee said:', null],
  ])('%s', (_name, text, sender) => {
    expect(wroteLineSender(text)).toBe(sender);
  });
});

describe('linear scans on a clipboard of megabytes on one line', () => {
  // Each text makes its expression backtrack at every start; the scans must still answer.
  it.each([
    ['dotted words without "@"', () => 'a.'.repeat(1_000_000), containsEmailAddress, false],
    ['an address at the very end', () => `${'a.'.repeat(1_000_000)}@mail.example.org`, containsEmailAddress, true],
    ['"on" repeated, "wrote:" glued to a word', () => `${'on '.repeat(700_000)}xwrote:`, containsWroteLine, false],
  ])('%s', (_name, build, scan, expected) => {
    expect(scan(build())).toBe(expected);
  });

  it('finds no sender in "on" repeated, "wrote:" glued to a word', () => {
    expect(wroteLineSender(`${'on '.repeat(700_000)}xwrote:`) === null).toBe(true);
  });
}, HEAVY_TEST_MS);
