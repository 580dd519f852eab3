import { describe, expect, it } from 'vitest';
import { captureStateOf } from './captureState';

describe('capture state payload', () => {
  it.each<[string, unknown, ReturnType<typeof captureStateOf>]>([
    ['a loss with its message', { state: 'lost', message: 'The microphone was disconnected' },
      { state: 'lost', message: 'The microphone was disconnected' }],
    ['streaming without a message', { state: 'streaming', message: null }, { state: 'streaming', message: null }],
    ['a blank message', { state: 'lost', message: '  ' }, { state: 'lost', message: null }],
    ['a message of the wrong type', { state: 'lost', message: 7 }, { state: 'lost', message: null }],
    ['an unknown state', { state: 'exploded', message: 'x' }, null],
    ['no state', { message: 'x' }, null],
    ['a bare string', 'lost', null],
    ['null', null, null],
  ])('%s', (_name, payload, expected) => {
    expect(captureStateOf(payload)).toEqual(expected);
  });
});
