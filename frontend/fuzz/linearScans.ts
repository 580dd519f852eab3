// A seeded search over random texts for one on which a linear scan and its expression
// differ. The unit test checks fixed texts; this looks further, for as many texts as asked:
//
//   npm run fuzz:scans -- [TEXTS_PER_SCAN] [SEED]     defaults 200000 and a new seed
//
// Bounded by the number of texts, not by time, so a busy machine only makes it slower.
// Prints the seed, so a text it finds can be found again; exits 1 when it finds one.
import { SCANS, disagreements } from '../src/test/linearScanOracle';

/** A small seeded generator. */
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
function* randomTexts(segment: (random: Random) => string, count: number, seed: number): Generator<string> {
  const random = generator(seed);
  for (let n = 0; n < count; n += 1) {
    let text = '';
    const segments = 1 + Math.floor(random() * 3);
    for (let k = 0; k < segments; k += 1) text += segment(random);
    yield text;
  }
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

function positiveInteger(text: string | undefined, fallback: number): number {
  if (text === undefined) return fallback;
  if (!/^\d+$/.test(text)) {
    console.error('usage: npm run fuzz:scans -- [TEXTS_PER_SCAN] [SEED]');
    process.exit(2);
  }
  return Number(text);
}

const count = positiveInteger(process.argv[2], 200_000);
const seed = positiveInteger(process.argv[3], Math.floor(Math.random() * 2 ** 31));
console.log(`linear scans: ${count} random texts per scan, seed ${seed}`);

let found = false;
for (const [scan, segment] of [
  [SCANS.emailAddress, emailSegment],
  [SCANS.wroteLine, wroteSegment],
  [SCANS.wroteSender, wroteSegment],
] as const) {
  const differences = disagreements(scan, randomTexts(segment, count, seed));
  console.log(`${scan.name}: ${differences.length === 0 ? 'no difference' : 'differs'}`);
  for (const difference of differences) console.log(`  ${difference}`);
  found ||= differences.length > 0;
}
process.exit(found ? 1 : 0);
