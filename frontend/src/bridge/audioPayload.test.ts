import { describe, expect, it } from 'vitest';
import { pcmBytes } from './audioPayload';

describe('audio payload', () => {
  it.each<[string, unknown, number[] | null]>([
    ['three samples', '/38BgP8/', [0xff, 0x7f, 0x01, 0x80, 0xff, 0x3f]],
    ['a padded tail', '/38=', [0xff, 0x7f]],
    ['every byte value', btoa(String.fromCharCode(...Array.from({ length: 256 }, (_, i) => i))), Array.from({ length: 256 }, (_, i) => i)],
    ['nothing', '', []],
    ['not base64', 'not base64!', null],
    ['a list of numbers', [1, 2], null],
    ['null', null, null],
  ])('%s', (_name, payload, bytes) => {
    const decoded = pcmBytes(payload);
    expect(decoded === null ? null : Array.from(decoded)).toEqual(bytes);
  });
});
