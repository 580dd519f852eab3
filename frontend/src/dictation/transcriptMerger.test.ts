import { describe, expect, it } from 'vitest';
import { EMPTY_TRANSCRIPT, mergeTranscript, textAtStop, type FluxTranscript, type TranscriptState } from './transcriptMerger';

const final = (transcript: string): FluxTranscript => ({ transcript, isFinal: true, turnEvent: 'Update' });
const interim = (transcript: string): FluxTranscript => ({ transcript, isFinal: false, turnEvent: 'Update' });

function run(payloads: FluxTranscript[]): { state: TranscriptState; displays: string[] } {
  let state: TranscriptState = { ...EMPTY_TRANSCRIPT };
  const displays: string[] = [];
  for (const payload of payloads) {
    const next = mergeTranscript(state, payload);
    if (next) {
      state = next;
      displays.push(next.display);
    }
  }
  return { state, displays };
}

describe('transcript merging', () => {
  it.each([
    { name: 'a final containing the earlier finals replaces them', segments: [final('hello'), final('hello world')], finals: 'hello world', displays: ['hello', 'hello world'] },
    { name: 'an unrelated final is appended', segments: [final('hello world'), final('how are you')], finals: 'hello world how are you', displays: ['hello world', 'hello world how are you'] },
    { name: 'the same final twice in a row counts once', segments: [final('hello world'), final('hello world')], finals: 'hello world', displays: ['hello world'] },
    { name: 'a final contained in the finals is still appended', segments: [final('hello world'), final('world')], finals: 'hello world world', displays: ['hello world', 'hello world world'] },
    {
      name: 'interims follow the finals without changing them',
      segments: [final('hello world'), interim('how'), interim('how are')],
      finals: 'hello world',
      displays: ['hello world', 'hello world how', 'hello world how are'],
    },
    { name: 'an interim alone while there are no finals', segments: [interim('good'), interim('good morning')], finals: '', displays: ['good', 'good morning'] },
    { name: 'an interim equal to the previous interim is ignored', segments: [interim('how'), interim('how')], finals: '', displays: ['how'] },
    {
      name: 'the same interim after a final is shown again',
      segments: [interim('how'), final('hi'), interim('how')],
      finals: 'hi',
      displays: ['how', 'hi', 'hi how'],
    },
    {
      name: 'turnEvent EndOfTurn makes a segment final',
      segments: [{ transcript: 'done', isFinal: false, turnEvent: 'EndOfTurn' }],
      finals: 'done',
      displays: ['done'],
    },
    { name: 'EndOfTurn in another case is not final', segments: [{ transcript: 'done', turnEvent: 'endofturn' }], finals: '', displays: ['done'] },
    { name: 'a missing isFinal counts as interim', segments: [{ transcript: 'maybe' }], finals: '', displays: ['maybe'] },
    {
      name: 'blank, missing and non-text segments change nothing',
      segments: [final('   '), interim(''), {}, { transcript: 42, isFinal: true }, { transcript: null }],
      finals: '',
      displays: [],
    },
    {
      name: 'outer blanks never reach the text, inner blanks stay',
      segments: [final('  hello   there \n'), interim('\t so  it ')],
      finals: 'hello   there',
      displays: ['hello   there', 'hello   there so  it'],
    },
    {
      name: 'a final that differs only by outer blanks is a repeat',
      segments: [final('hello'), final(' hello ')],
      finals: 'hello',
      displays: ['hello'],
    },
    {
      name: 'a final containing the finals only inside a longer word is appended',
      segments: [final('test'), final('this is the latest result'), final('okay'), final('okay'), final('and then we go home')],
      finals: 'test this is the latest result okay and then we go home',
      displays: ['test', 'test this is the latest result', 'test this is the latest result okay', 'test this is the latest result okay and then we go home'],
    },
    { name: 'finals found at the start of a longer word are kept', segments: [final('he'), final('hello there')], finals: 'he hello there', displays: ['he', 'he hello there'] },
    { name: 'finals found at the end of a longer word are kept', segments: [final('art'), final('start now')], finals: 'art start now', displays: ['art', 'art start now'] },
    { name: 'finals restated at the end of a final are replaced', segments: [final('world'), final('hello world')], finals: 'hello world', displays: ['world', 'hello world'] },
    { name: 'finals restated between other words are replaced', segments: [final('the report'), final('send the report today')], finals: 'send the report today', displays: ['the report', 'send the report today'] },
    {
      name: 'a word said twice comes with its own interim and is kept',
      segments: [interim('okay'), final('okay'), interim('okay'), final('okay')],
      finals: 'okay okay',
      displays: ['okay', 'okay', 'okay okay', 'okay okay'],
    },
    {
      name: 'containment is case-sensitive',
      segments: [final('Hello'), final('hello world')],
      finals: 'Hello hello world',
      displays: ['Hello', 'Hello hello world'],
    },
  ])('$name', ({ segments, finals, displays }) => {
    const result = run(segments);
    expect(result.state.finals).toBe(finals);
    expect(result.displays).toEqual(displays);
  });

  it('keeps the displayed text beginning with the merged finals after every segment', () => {
    const segments = [interim('so'), final('so we'), interim('meet'), interim('meet at'), final('so we meet at noon'), interim('ok')];
    let state: TranscriptState = { ...EMPTY_TRANSCRIPT };
    for (const segment of segments) {
      state = mergeTranscript(state, segment) ?? state;
      expect(state.display.startsWith(state.finals)).toBe(true);
    }
    expect(state).toEqual({ finals: 'so we meet at noon', lastFinal: 'so we meet at noon', lastInterim: 'ok', display: 'so we meet at noon ok' });
  });
});

describe('text taken at a stop', () => {
  it.each([
    { name: 'the longer displayed text that begins with the finals', finals: 'hello world', display: 'hello world how are', expected: 'hello world how are' },
    { name: 'the finals when both are equally long', finals: 'abc', display: 'xyz', expected: 'abc' },
    { name: 'the finals when they are longer', finals: 'hello world', display: 'hello', expected: 'hello world' },
    { name: 'lengths in UTF-16 code units', finals: 'ab', display: '😀', expected: 'ab' },
  ])('$name', ({ finals, display, expected }) => {
    expect(textAtStop(finals, display)).toBe(expected);
  });

  it('inserts the interim that was shown when the stop came before its final', () => {
    const { state } = run([final('hello world'), interim('how'), interim('how are')]);
    expect(textAtStop(state.finals, state.display)).toBe('hello world how are');
  });
});
