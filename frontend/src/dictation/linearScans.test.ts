import { describe, expect, it } from 'vitest';
import { containsEmailAddress, containsWroteLine, wroteLineSender } from './linearScans';

// The expressions the scans stand in for. They are the oracle on short texts, where their
// backtracking costs nothing.
const EMAIL_ADDRESS = /\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b/i;
const WROTE_LINE = /on\s.+\swrote:/i;
const WROTE_SENDER = /on\s.+?\s((?:.+?<.+?>)|(?:.+?))\s+wrote:/i;

/** A small seeded generator, so a failing text can be found again. */
function generator(seed: number) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

type Random = () => number;

const pick = <T,>(random: Random, choices: readonly T[]): T => choices[Math.floor(random() * choices.length)];

function run(random: Random, alphabet: readonly string[], max: number): string {
  let text = '';
  const length = Math.floor(random() * (max + 1));
  for (let k = 0; k < length; k += 1) text += pick(random, alphabet);
  return text;
}

/** Texts shaped like the pattern with random damage, so that near misses and matches both abound. */
function randomTexts(segment: (random: Random) => string, count: number, seed: number): string[] {
  const random = generator(seed);
  return Array.from({ length: count }, () => {
    let text = '';
    const segments = 1 + Math.floor(random() * 3);
    for (let k = 0; k < segments; k += 1) text += segment(random);
    return text;
  });
}

const SPACES = ['', ' ', '  ', '\n', '\r\n', '\t', '\v', '\u00a0', '\u2028', '\ufeff', ' \n '];
const LINE_NOISE = ['a', 'B', ' ', '<', '>', ':', 'x', '\n', '\t', '\u3000', 'o', 'n'];

function wroteSegment(random: Random): string {
  return (
    run(random, LINE_NOISE, 2) +
    pick(random, ['on', 'On', 'ON', 'o', 'n', '']) +
    pick(random, SPACES) +
    run(random, LINE_NOISE, 3) +
    pick(random, SPACES) +
    run(random, LINE_NOISE, 4) +
    pick(random, SPACES) +
    pick(random, ['wrote:', 'WROTE:', 'Wrote:', 'wrote', 'rote:', '']) +
    run(random, LINE_NOISE, 2)
  );
}

function emailSegment(random: Random): string {
  return (
    run(random, [' ', '\n', 'é', '#', 'a', '.', '-'], 2) +
    run(random, ['a', 'B', '9', '.', '_', '%', '+', '-'], 4) +
    pick(random, ['@', '@', '@', '']) +
    run(random, ['a', 'B', '9', '.', '-'], 3) +
    pick(random, ['.', '.', '']) +
    run(random, ['a', 'b', 'C', '9', '_'], 3) +
    run(random, [' ', '\n', '.', '-', '@', 'é', 'x'], 2)
  );
}

/** The sample must hold both outcomes in number, or the comparison proves little. */
function expectBothOutcomes(texts: string[], matches: (text: string) => boolean) {
  const found = texts.filter(matches).length;
  expect(found).toBeGreaterThan(texts.length / 20);
  expect(found).toBeLessThan((texts.length * 19) / 20);
}

describe('linear scans give what their expressions give', () => {
  it('e-mail address', () => {
    const texts = randomTexts(emailSegment, 20000, 1);
    expectBothOutcomes(texts, (text) => EMAIL_ADDRESS.test(text));
    for (const text of texts) expect(containsEmailAddress(text), JSON.stringify(text)).toBe(EMAIL_ADDRESS.test(text));
  });

  it('"on … wrote:" line', () => {
    const texts = randomTexts(wroteSegment, 20000, 2);
    expectBothOutcomes(texts, (text) => WROTE_LINE.test(text));
    for (const text of texts) expect(containsWroteLine(text), JSON.stringify(text)).toBe(WROTE_LINE.test(text));
  });

  it('the sender of the first "on … wrote:"', () => {
    const texts = randomTexts(wroteSegment, 20000, 3);
    expectBothOutcomes(texts, (text) => WROTE_SENDER.test(text));
    for (const text of texts) {
      const expected = WROTE_SENDER.exec(text)?.[1] ?? null;
      expect(wroteLineSender(text), JSON.stringify(text)).toBe(expected);
    }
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
});
