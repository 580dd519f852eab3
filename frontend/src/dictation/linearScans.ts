// Three of the reply-context patterns backtrack badly on a regular-expression engine: an
// e-mail address, "on … wrote:" and the sender inside "on … wrote:". On a clipboard of
// megabytes on one line they take quadratic or cubic time and freeze the page. These scans
// give exactly what those expressions give (letter case ignored, JavaScript's `\s`, `.` and
// `\b`), in one pass over the text each.
//
//   containsEmailAddress  \b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b
//   containsWroteLine     on\s.+\swrote:
//   wroteLineSender       group 1 of the first match of on\s.+?\s((?:.+?<.+?>)|(?:.+?))\s+wrote:

const LINE_FEED = 0x0a;
const CARRIAGE_RETURN = 0x0d;
const LINE_SEPARATOR = 0x2028;
const PARAGRAPH_SEPARATOR = 0x2029;
const NONE = Number.MAX_SAFE_INTEGER;

/** A character that `.` does not match. */
function isLineBreak(code: number): boolean {
  return code === LINE_FEED || code === CARRIAGE_RETURN || code === LINE_SEPARATOR || code === PARAGRAPH_SEPARATOR;
}

/** A character that `\s` matches. */
function isSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === LINE_SEPARATOR ||
    code === PARAGRAPH_SEPARATOR ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

function isAsciiLetter(code: number): boolean {
  const lower = code | 0x20;
  return lower >= 0x61 && lower <= 0x7a;
}

function isDigit(code: number): boolean {
  return code >= 0x30 && code <= 0x39;
}

/** A character that `\w` matches. */
function isWordChar(code: number): boolean {
  return isAsciiLetter(code) || isDigit(code) || code === 0x5f;
}

/** [A-Za-z0-9._%+-] */
function isLocalPartChar(code: number): boolean {
  return isWordChar(code) || code === 0x2e || code === 0x25 || code === 0x2b || code === 0x2d;
}

/** [A-Za-z0-9.-] */
function isDomainChar(code: number): boolean {
  return isAsciiLetter(code) || isDigit(code) || code === 0x2e || code === 0x2d;
}

/** Whether `word` (lower-case ASCII) stands at `at`, ignoring letter case. */
function wordAt(text: string, at: number, word: string): boolean {
  if (at < 0 || at + word.length > text.length) return false;
  for (let k = 0; k < word.length; k += 1) {
    const code = text.charCodeAt(at + k);
    const expected = word.charCodeAt(k);
    if (code !== expected && !(isAsciiLetter(expected) && (code | 0x20) === expected)) return false;
  }
  return true;
}

/** "on" and one `\s` at `at`. */
function onAt(text: string, at: number): boolean {
  return wordAt(text, at, 'on') && at + 2 < text.length && isSpace(text.charCodeAt(at + 2));
}

export function containsEmailAddress(text: string): boolean {
  const n = text.length;
  for (let at = text.indexOf('@'); at >= 0; at = text.indexOf('@', at + 1)) {
    // The local part may start at any word boundary of the run before "@"; the first word
    // character of the run is such a boundary, and a run without one has none.
    let localHasWordChar = false;
    for (let p = at - 1; p >= 0 && isLocalPartChar(text.charCodeAt(p)); p -= 1) {
      if (isWordChar(text.charCodeAt(p))) {
        localHasWordChar = true;
        break;
      }
    }
    if (!localHasWordChar) continue;

    // The domain needs a "." after at least one character, followed by a word that is two
    // or more letters and nothing else (the closing \b rules out a digit or "_" after them).
    for (let q = at + 1; q < n && isDomainChar(text.charCodeAt(q)); q += 1) {
      if (text.charCodeAt(q) !== 0x2e || q < at + 2) continue;
      let letters = 0;
      let r = q + 1;
      while (r < n && isAsciiLetter(text.charCodeAt(r))) {
        letters += 1;
        r += 1;
      }
      if (letters >= 2 && !(r < n && isWordChar(text.charCodeAt(r)))) return true;
    }
  }
  return false;
}

export function containsWroteLine(text: string): boolean {
  const n = text.length;
  // The latest "on\s" that ends at least one character before the current position, and the
  // latest line break before it: the characters between "on\s" and "\swrote:" are all on one
  // line, and a later "on\s" always has the shorter, and so likelier, stretch.
  let lastOn = -1;
  let lastBreak = -1;
  for (let j = 0; j < n; j += 1) {
    if (j >= 4 && onAt(text, j - 4)) lastOn = j - 4;
    const code = text.charCodeAt(j);
    if (lastOn >= 0 && lastBreak < lastOn + 3 && isSpace(code) && wordAt(text, j + 1, 'wrote:')) return true;
    if (isLineBreak(code)) lastBreak = j;
  }
  return false;
}

/**
 * The sender of the first "on … wrote:" line, untrimmed, or null without one.
 *
 * The expression's search order decides which text the group takes: the leftmost "on\s",
 * then the shortest stretch before the group, then the "<…>" form before the plain one,
 * each as short as it can be. One pass from the end of the text works out, for every
 * position, where the nearest group that could start there would end, so each "on\s" is
 * answered from values already at hand.
 */
export function wroteLineSender(text: string): string | null {
  if (!/wrote:/i.test(text)) return null;
  const n = text.length;

  // Values of the positions just ahead of the current one (p + 1 … p + 8), which the pass
  // looks back at, kept in rings indexed by position modulo 8. Past the end: nothing found.
  const RING = 8;
  const ring = (fill: number) => new Array<number>(RING).fill(fill);
  const closingAt = ring(NONE); // the nearest ">" at or after the position that "\s+wrote:" follows
  const groupStartAt = ring(NONE); // the nearest group start at or after the position
  const groupEndAt = ring(NONE); // where that group ends
  const lineEndAt = ring(n); // the nearest line break at or after the position, or n

  // The same values for p + 1, and the two that need no look-back.
  let wroteFollowsNext = false; // "\s+wrote:" begins at p + 1
  let nextWrote = NONE; // the nearest position at or after p + 1 where "\s+wrote:" begins
  let nextClosing = NONE;
  let nextLineEnd = n;
  let nextOpening = NONE; // the nearest "<" at or after p + 1
  let nextOpeningClosing = NONE; // the ">" that closes it, as found from two places after it
  let nextGroupStart = NONE;
  let nextGroupEnd = NONE;

  let sender: string | null = null;
  for (let p = n - 1; p >= 0; p -= 1) {
    const code = text.charCodeAt(p);
    const space = isSpace(code);
    const wroteFollows: boolean = space && (p + 1 < n && isSpace(text.charCodeAt(p + 1)) ? wroteFollowsNext : wordAt(text, p + 1, 'wrote:'));

    // A group starting at p takes at least one character of p's line: the "<…>" form when
    // the first "<" after p has a ">" before the line ends with "\s+wrote:" right after
    // it, else the plain form up to the first "\s+wrote:" within reach of the line.
    let groupEnd = NONE;
    if (!isLineBreak(code)) {
      const lineEnd = nextLineEnd;
      if (nextOpening < lineEnd && nextOpeningClosing < lineEnd) groupEnd = nextOpeningClosing + 1;
      else if (nextWrote <= lineEnd) groupEnd = nextWrote;
    }
    const startsGroup = groupEnd !== NONE && p >= 1 && isSpace(text.charCodeAt(p - 1));

    // "on\s" at p, then at least one character of the line, "\s" and the group: the group
    // starts from p + 5 up to one past the end of the line that holds p + 3.
    if (onAt(text, p)) {
      const groupStart = groupStartAt[(p + 5) % RING];
      const lineEnd = lineEndAt[(p + 3) % RING];
      if (p + 5 <= n && groupStart !== NONE && groupStart <= lineEnd + 1) {
        sender = text.slice(groupStart, groupEndAt[(p + 5) % RING]);
      }
    }

    const closing = code === 0x3e && wroteFollowsNext ? p : nextClosing;
    if (code === 0x3c) {
      nextOpening = p;
      nextOpeningClosing = p + 2 < n ? closingAt[(p + 2) % RING] : NONE;
    }
    const slot = p % RING;
    closingAt[slot] = closing;
    lineEndAt[slot] = isLineBreak(code) ? p : nextLineEnd;
    if (startsGroup) {
      nextGroupStart = p;
      nextGroupEnd = groupEnd;
    }
    groupStartAt[slot] = nextGroupStart;
    groupEndAt[slot] = nextGroupEnd;

    wroteFollowsNext = wroteFollows;
    if (wroteFollows) nextWrote = p;
    nextClosing = closing;
    nextLineEnd = lineEndAt[slot];
  }
  return sender;
}
