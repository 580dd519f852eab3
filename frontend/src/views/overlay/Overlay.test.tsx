import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Overlay, type OverlayProps } from './Overlay';
import { WAVE_FRAME_MS } from './WaveformVisualizer';

function props(overrides: Partial<OverlayProps> = {}): OverlayProps {
  return {
    isListening: false,
    transcript: '',
    isProcessing: false,
    audioLevel: -60,
    showMicWarning: false,
    connectionError: '',
    insertionNotice: '',
    replyContextInfo: null,
    lastTransformInfo: null,
    handleOverlayClick: vi.fn(),
    dismissMicWarning: vi.fn(),
    selectedStyle: null,
    loggedIn: true,
    isLoginOpen: false,
    hotkeyLabel: 'Win + Alt + V',
    theme: 'dark',
    visualizerStyle: 'equalizer',
    underDialog: false,
    ...overrides,
  };
}

const frames = (count: number) =>
  act(() => {
    vi.advanceTimersByTime(16 * count);
  });

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('overlay texts', () => {
  it.each<{ name: string; state: Partial<OverlayProps>; status: string; text: string; icon: string }>([
    { name: 'idle', state: {}, status: 'Win + Alt + V', text: 'Ready', icon: 'Not listening' },
    { name: 'logged out', state: { loggedIn: false }, status: 'Not logged in', text: 'Ready', icon: 'Not listening' },
    { name: 'logged out, login dialog open', state: { loggedIn: false, isLoginOpen: true }, status: 'Win + Alt + V', text: 'Ready', icon: 'Not listening' },
    { name: 'listening', state: { isListening: true }, status: 'Click to stop', text: 'Listening...', icon: 'Listening' },
    {
      name: 'listening with a style and words',
      state: { isListening: true, selectedStyle: { name: 'Friendly' }, transcript: 'hello there' },
      status: 'Friendly • Click to stop',
      text: 'hello there',
      icon: 'Listening',
    },
    { name: 'rewriting', state: { isProcessing: true, transcript: 'Applying style...' }, status: 'Win + Alt + V', text: 'Applying style...', icon: 'Processing' },
  ])('$name', ({ state, status, text, icon }) => {
    render(<Overlay {...props(state)} />);
    expect(screen.getByText(status)).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole('img', { name: icon })).toBeTruthy();
  });

  it('shows the meta labels only when there are some', () => {
    const { rerender } = render(<Overlay {...props()} />);
    expect(screen.queryByText(/^Reply:/)).toBeNull();
    rerender(
      <Overlay
        {...props({
          replyContextInfo: { type: 'message', platform: 'whatsapp' },
          lastTransformInfo: { provider: 'openai', model: 'gpt-4o', ragEnabled: true },
        })}
      />,
    );
    expect(screen.getByText('Reply: Message (Whatsapp)')).toBeTruthy();
    expect(screen.getByText('Model: openai/gpt-4o')).toBeTruthy();
    expect(screen.getByText('Context: RAG')).toBeTruthy();
  });

  it('shows outside text as text, never as markup', () => {
    const markup = '<img src=x onerror="alert(1)"><b>bold</b>';
    const { container } = render(
      <Overlay {...props({ transcript: markup, connectionError: markup, replyContextInfo: { type: 'email', subject: '<i>hi</i>' } })} />,
    );
    expect(screen.getByText(markup)).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe(`⚠️ ${markup}`);
    expect(screen.getByText('Subject: <i>hi</i>')).toBeTruthy();
    expect(container.querySelector('img, b, i')).toBeNull();
  });

  it('uses the light look only for the light theme', () => {
    const { container, rerender } = render(<Overlay {...props({ theme: 'light' })} />);
    expect(container.firstElementChild?.className).toBe('overlay-container light');
    rerender(<Overlay {...props({ theme: 'auto' })} />);
    expect(container.firstElementChild?.className).toBe('overlay-container');
  });

  it('scrolls the transcript to its end when it changes', () => {
    const { rerender } = render(<Overlay {...props({ isListening: true, transcript: 'one' })} />);
    const text = screen.getByText('one');
    Object.defineProperty(text, 'scrollHeight', { configurable: true, value: 120 });
    rerender(<Overlay {...props({ isListening: true, transcript: 'one two three' })} />);
    expect(text.scrollTop).toBe(120);
  });
});

describe('live microphone', () => {
  it('pulses one step at every new level and stands still in between', () => {
    vi.useFakeTimers();
    const listening = (overrides: Partial<OverlayProps>) => <Overlay {...props({ isListening: true, ...overrides })} />;
    const step = () => screen.getByRole('img', { name: 'Listening' }).dataset.pulse;
    const { rerender } = render(listening({ audioLevel: -10 }));
    expect(step()).toBe('0');
    frames(200);
    rerender(listening({ audioLevel: -10, transcript: 'words' }));
    expect(step()).toBe('0');
    const steps = [-12, -11, -12, -11, -12].map((audioLevel) => {
      rerender(listening({ audioLevel }));
      return step();
    });
    expect(steps).toEqual(['1', '2', '3', '4', '0']);
  });
});

describe('the notice of text left on the clipboard', () => {
  it('is shown, as text, only while there is one', () => {
    const notice = 'No window had the focus. The text is on the clipboard: paste it with Ctrl+V (Ctrl+Shift+V in a terminal).';
    const { rerender } = render(<Overlay {...props({ insertionNotice: notice })} />);
    expect(screen.getByRole('alert').textContent).toBe(`📋 ${notice}`);
    rerender(<Overlay {...props()} />);
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('clicks', () => {
  it('a click anywhere, the error box included, calls the overlay click', () => {
    const overlay = props({ isListening: true, connectionError: 'Recognition is slow' });
    render(<Overlay {...overlay} />);
    fireEvent.click(screen.getByText('Listening...'));
    fireEvent.click(screen.getByRole('alert'));
    fireEvent.click(screen.getByText('Quillmarch'));
    expect(overlay.handleOverlayClick).toHaveBeenCalledTimes(3);
  });

  it('the "No audio" warning dismisses itself without stopping the dictation', () => {
    const overlay = props({ isListening: true, showMicWarning: true });
    render(<Overlay {...overlay} />);
    fireEvent.click(screen.getByRole('button', { name: '🔇 No audio' }));
    expect(overlay.dismissMicWarning).toHaveBeenCalledTimes(1);
    expect(overlay.handleOverlayClick).not.toHaveBeenCalled();
  });

  it('without a warning or an error shows neither', () => {
    render(<Overlay {...props({ isListening: true })} />);
    expect(screen.queryByRole('button', { name: '🔇 No audio' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('level display', () => {
  const meter = () => screen.getByRole('meter', { name: 'Microphone level' });
  const bars = () => [...meter().querySelectorAll<HTMLElement>('.equalizer-bar')];

  it('is drawn only while listening; the footer always is', () => {
    const { rerender } = render(<Overlay {...props({ audioLevel: -10 })} />);
    expect(screen.queryByRole('meter')).toBeNull();
    expect(screen.getByText('Quillmarch')).toBeTruthy();
    expect(screen.getByText('quillmarch.app')).toBeTruthy();
    rerender(<Overlay {...props({ isListening: true, audioLevel: -10 })} />);
    expect(within(meter()).getByText('-10.0 dB')).toBeTruthy();
  });

  it.each([
    ['equalizer', 'equalizer-container'],
    ['something else', 'equalizer-container'],
    ['', 'equalizer-container'],
    ['waveform', 'waveform-container'],
    ['simple', 'simple-bar-container'],
  ])('the style "%s" draws the %s', (visualizerStyle, className) => {
    render(<Overlay {...props({ isListening: true, visualizerStyle })} />);
    expect(meter().className).toBe(className);
  });

  it('equalizer at 0 dB: drawn first at 0, then the middle bars at the top in red, the ends at about 0.6 in orange', () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    render(<Overlay {...props({ isListening: true, audioLevel: 0 })} />);
    expect(bars()).toHaveLength(18);
    expect(bars().every((bar) => bar.style.height === '0%')).toBe(true);
    frames(1);
    const heights = bars().map((bar) => parseFloat(bar.style.height));
    expect(heights[9]).toBeCloseTo(100, 5);
    expect(heights[0]).toBeCloseTo(60, 5);
    expect(bars()[9].style.backgroundColor).toBe('rgb(239, 68, 68)');
    expect(bars()[0].style.backgroundColor).toBe('rgb(249, 115, 22)');
  });

  it('equalizer far below -60 dB: every bar on the floor and green, the level printed as received', () => {
    vi.useFakeTimers();
    render(<Overlay {...props({ isListening: true, audioLevel: -1200 })} />);
    frames(1);
    for (const bar of bars()) {
      expect(parseFloat(bar.style.height)).toBeLessThan(9.1);
      expect(bar.style.backgroundColor).toBe('rgb(34, 197, 94)');
    }
    expect(within(meter()).getByText('-1200.0 dB')).toBeTruthy();
  });

  it('equalizer bars are drawn once per level, follow a new one and start again from 0 at the next dictation', () => {
    vi.useFakeTimers();
    vi.spyOn(Math, 'random').mockReturnValue(0.5);
    const frameRequests = vi.spyOn(window, 'requestAnimationFrame');
    const { rerender } = render(<Overlay {...props({ isListening: true, audioLevel: 0 })} />);
    frames(60);
    // Between levels nothing is redrawn: no display frame is asked for while the bars stand.
    expect(frameRequests).toHaveBeenCalledTimes(1);
    const standing = bars().map((bar) => bar.style.height);
    rerender(<Overlay {...props({ isListening: true, audioLevel: 0, transcript: 'words' })} />);
    frames(60);
    expect(bars().map((bar) => bar.style.height)).toEqual(standing);
    expect(frameRequests).toHaveBeenCalledTimes(1);
    rerender(<Overlay {...props({ isListening: true, audioLevel: -60 })} />);
    frames(1);
    expect(parseFloat(bars()[9].style.height)).toBeCloseTo(2, 5);
    expect(frameRequests).toHaveBeenCalledTimes(2);
    rerender(<Overlay {...props({ isListening: false })} />);
    rerender(<Overlay {...props({ isListening: true, audioLevel: 0 })} />);
    expect(bars().every((bar) => bar.style.height === '0%')).toBe(true);
  });

  it('simple bar at -20 dB: about 86.7 % wide and red', () => {
    render(<Overlay {...props({ isListening: true, audioLevel: -20, visualizerStyle: 'simple' })} />);
    const fill = meter().querySelector<HTMLElement>('.simple-bar-fill')!;
    expect(parseFloat(fill.style.width)).toBeCloseTo(86.667, 2);
    expect(fill.style.backgroundColor).toBe('rgb(239, 68, 68)');
  });

  it('waveform moves a dozen times a second, flashes on a loud peak and fades back', () => {
    vi.useFakeTimers();
    const { rerender } = render(<Overlay {...props({ isListening: true, audioLevel: -50, visualizerStyle: 'waveform' })} />);
    const path = () => meter().querySelector('path')!;
    const drawn = path().getAttribute('d');
    act(() => {
      vi.advanceTimersByTime(WAVE_FRAME_MS - 1);
    });
    expect(path().getAttribute('d')).toBe(drawn);
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(path().getAttribute('d')).not.toBe(drawn);
    expect(path().getAttribute('stroke')).toBe('#22c55e');
    expect(path().getAttribute('stroke-width')).toBe('2');
    rerender(<Overlay {...props({ isListening: true, audioLevel: -3, visualizerStyle: 'waveform' })} />);
    act(() => {
      vi.advanceTimersByTime(WAVE_FRAME_MS);
    });
    expect(path().getAttribute('stroke')).toBe('#ff6b6b');
    expect(Number(path().getAttribute('stroke-width'))).toBeGreaterThan(3.5);
    expect(path().style.filter).toMatch(/^drop-shadow\(0 0 [\d.]+px currentColor\)$/);
    frames(40);
    expect(path().getAttribute('stroke')).toBe('#ef4444');
    expect(path().style.filter).toBe('none');
  });
});
