import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Monitor } from '../bridge/platform';
import type { ScreenPoint } from '../bridge/types';
import { CommandError, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { overlayPosition, placeOverlay } from './overlayPlacement';

function monitor(x: number, y: number, width: number, height: number, scaleFactor: number): Monitor {
  return { name: null, scaleFactor, position: { x, y }, size: { width, height }, workArea: { position: { x, y }, size: { width, height } } };
}

const LEFT = monitor(0, 0, 1920, 1080, 1);
const RIGHT_HIDPI = monitor(1920, 0, 2560, 1440, 1.5);

describe('overlayPosition', () => {
  it.each<[string, Monitor[], ScreenPoint | null, { x: number; y: number }]>([
    ['the cursor on a scaled monitor to the right (607.5 rounds up)', [LEFT, RIGHT_HIDPI], [2500, 700], { x: 2930, y: 608 }],
    ['the cursor on the first monitor', [LEFT, RIGHT_HIDPI], [10, 10], { x: 780, y: 465 }],
    ['the cursor on the left edge of the second: inside it', [LEFT, RIGHT_HIDPI], [1920, 0], { x: 2930, y: 608 }],
    ['the cursor on no monitor: the first', [RIGHT_HIDPI, LEFT], [-5, -5], { x: 2930, y: 608 }],
    ['no cursor: the first', [LEFT, RIGHT_HIDPI], null, { x: 780, y: 465 }],
    ['a scale factor of 0 counts as 1', [monitor(0, 0, 1000, 800, 0)], [1, 1], { x: 320, y: 325 }],
    ['a monitor left of and above the primary', [LEFT, monitor(-1280, -1024, 1280, 1024, 1)], [-1, -1], { x: -820, y: -587 }],
  ])('%s', (_, monitors, cursor, expected) => {
    expect(overlayPosition(monitors, cursor)).toEqual(expected);
  });

  it('refuses an empty monitor list', () => {
    expect(() => overlayPosition([], [0, 0])).toThrow('No monitors available');
  });
});

describe('placeOverlay', () => {
  let bridge: FakeBridge;
  let errors: unknown[][];
  const ok = () => null;

  beforeEach(() => {
    bridge = installFakeBridge({
      get_cursor_position_cmd: () => [2500, 700],
      'plugin:window|set_size': ok,
      'plugin:window|available_monitors': () => [LEFT, RIGHT_HIDPI],
      'plugin:window|set_position': ok,
      'plugin:window|center': ok,
      'plugin:window|show': ok,
      'plugin:window|set_focus': ok,
    });
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values));
  });

  afterEach(() => {
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  const fail = (cmd: string, error = `${cmd} failed`) =>
    bridge.answer({
      [cmd]: () => {
        throw new CommandError(error);
      },
    });
  const calls = () => bridge.calls.map(({ cmd }) => cmd.replace('plugin:window|', ''));

  it('sizes the window in logical pixels and places it in physical pixels, then shows and focuses it', async () => {
    await placeOverlay();
    expect(calls()).toEqual(['get_cursor_position_cmd', 'set_size', 'available_monitors', 'set_position', 'show', 'set_focus']);
    expect(bridge.callsOf('plugin:window|set_size')[0].value).toEqual({ Logical: { width: 360, height: 150 } });
    expect(bridge.callsOf('plugin:window|set_position')[0].value).toEqual({ Physical: { x: 2930, y: 608 } });
    expect(errors).toEqual([]);
  });

  it.each([
    ['an empty monitor list', () => bridge.answer({ 'plugin:window|available_monitors': () => [] }),
      ['get_cursor_position_cmd', 'set_size', 'available_monitors', 'center', 'show', 'set_focus'],
      ['[Frontend] Position error, falling back to center:']],
    ['a cursor that cannot be read (the size stays)', () => fail('get_cursor_position_cmd'),
      ['get_cursor_position_cmd', 'center', 'show', 'set_focus'],
      ['[Frontend] Position error, falling back to center:']],
    [
      'a failing centre as well',
      () => {
        fail('plugin:window|set_position');
        fail('plugin:window|center');
      },
      ['get_cursor_position_cmd', 'set_size', 'available_monitors', 'set_position', 'center', 'show', 'set_focus'],
      ['[Frontend] Position error, falling back to center:', '[Frontend] center() also failed:']],
    ['a failing show', () => fail('plugin:window|show'),
      ['get_cursor_position_cmd', 'set_size', 'available_monitors', 'set_position', 'show'],
      ['[Frontend] Window show/focus error:']],
  ])('with %s', async (_, arrange, expectedCalls, lines) => {
    arrange();
    await placeOverlay();
    expect(calls()).toEqual(expectedCalls);
    expect(errors.map(([line]) => line)).toEqual(lines);
  });
});
