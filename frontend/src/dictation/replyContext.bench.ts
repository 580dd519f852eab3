// Prints how long classifying a large clipboard takes: `npx vitest bench --run replyContext`.
// The texts are the ones on which a backtracking search for an address or an "on … wrote:"
// line would take quadratic or worse time.
import { bench, describe } from 'vitest';
import { replyContextFromText } from './replyContext';

const MEGABYTE = 1 << 20;
const fill = (unit: string) => unit.repeat(Math.ceil((2 * MEGABYTE) / unit.length));

const texts: Record<string, string> = {
  'dotted words, then an address': `${fill('a.')}@mail.example.org thanks`,
  '"on" repeated, no "wrote:" line': `Subject: x\nHi\n${fill('on ')}xwrote:`,
  'prose on one line': fill('The quarterly numbers look fine to me, thanks. '),
  'base64 on one line': fill('QWxhZGRpbjpvcGVuIHNlc2FtZQ+/'),
};

describe('reply context of a 2 MB clipboard on one line', () => {
  for (const [name, text] of Object.entries(texts)) {
    bench(name, () => {
      replyContextFromText(text);
    }, { iterations: 5, warmupIterations: 1 });
  }
});
