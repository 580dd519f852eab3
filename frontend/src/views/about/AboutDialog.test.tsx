import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { eventually } from '../../test/deadlines';
import { CommandError, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { AboutDialog } from './AboutDialog';

let bridge: FakeBridge;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  bridge = installFakeBridge({ 'plugin:shell|open': () => null });
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  bridge.uninstall();
  consoleError.mockRestore();
  vi.useRealTimers();
});

function renderDialog(isOpen = true) {
  const onClose = vi.fn();
  const view = render(<AboutDialog isOpen={isOpen} onClose={onClose} />);
  return { ...view, onClose, user: userEvent.setup() };
}

describe('AboutDialog', () => {
  it('renders nothing while closed', () => {
    expect(renderDialog(false).container.innerHTML).toBe('');
  });

  it('names the product, its version from the build and what it does', () => {
    renderDialog();
    const dialog = screen.getByRole('dialog', { name: 'Quillmarch Tide' });
    expect(dialog.querySelector('.about-icon')?.textContent).toBe('Q');
    expect(screen.getByText('Version 0.1.12')).toBeTruthy();
    expect(
      screen.getByText('Voice-to-text dictation with AI-powered styling. Press your hotkey anywhere to start dictating.'),
    ).toBeTruthy();
  });

  it.each([2026, 2031])('takes the year of the rights line from the clock (%i)', (year) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(year, 5, 1));
    renderDialog();
    expect(screen.getByText(`\u00a9 ${year} Quillmarch. All rights reserved.`)).toBeTruthy();
  });

  it.each([
    { button: 'Website', url: 'https://quillmarch.app', failure: '[AboutDialog] Failed to open website:' },
    {
      button: 'GitHub',
      url: 'https://github.com/quillmarch/quillmarch-tide',
      failure: '[AboutDialog] Failed to open GitHub:',
    },
  ])('$button opens its page in the browser and logs a failure to do so', async ({ button, url, failure }) => {
    const { user, onClose } = renderDialog();
    await user.click(screen.getByRole('button', { name: button }));
    expect(bridge.callsOf('plugin:shell|open')).toEqual([{ path: url }]);

    bridge.answer({
      'plugin:shell|open': () => {
        throw new CommandError('no default browser');
      },
    });
    await user.click(screen.getByRole('button', { name: button }));
    await eventually(() => expect(consoleError).toHaveBeenCalledWith(failure, 'no default browser'));
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each([
    { where: 'the backdrop', target: () => document.querySelector('.about-dialog-overlay')!, closes: true },
    { where: 'the close button', target: () => screen.getByRole('button', { name: 'Close' }), closes: true },
    { where: 'the panel', target: () => screen.getByRole('dialog'), closes: false },
    { where: 'the title', target: () => screen.getByRole('heading', { name: 'Quillmarch Tide' }), closes: false },
    { where: 'a link', target: () => screen.getByRole('button', { name: 'Website' }), closes: false },
  ])('a click on $where closes it: $closes', async ({ target, closes }) => {
    const { user, onClose } = renderDialog();
    await user.click(target());
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it('does not close on Escape', async () => {
    const { user, onClose } = renderDialog();
    await user.click(screen.getByRole('dialog'));
    await user.keyboard('{Escape}');
    expect(onClose).not.toHaveBeenCalled();
  });
});
