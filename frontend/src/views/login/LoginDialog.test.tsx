import { act, cleanup, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BACKEND_URL } from '../../platform/constants';
import { CommandError, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { LoginDialog } from './LoginDialog';

const CALLBACK = 'quillmarch://auth/callback';
const TOKENS_LINK = `${CALLBACK}?access_token=access-0123456789&refresh_token=refresh-0123456789`;

let bridge: FakeBridge;
let consoleError: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  // Fake time also moves with real time, so Testing Library's waiting queries still poll.
  vi.useFakeTimers({ shouldAdvanceTime: true });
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
  const view = render(<LoginDialog isOpen={isOpen} onClose={onClose} />);
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  return { ...view, onClose, user };
}

async function signIn(user: ReturnType<typeof userEvent.setup>) {
  await user.click(screen.getByRole('button', { name: 'Sign in with Google' }));
  await screen.findByText('Waiting for login to complete...');
}

async function sendLinks(...urls: string[]) {
  await act(async () => {
    bridge.emitEvent('deep-link-received', { urls });
  });
}

describe('LoginDialog', () => {
  it('renders nothing while closed', () => {
    const { container } = renderDialog(false);
    expect(container.innerHTML).toBe('');
  });

  it('starts idle with its instructions, the sign-in button and a close action', () => {
    renderDialog();
    const dialog = screen.getByRole('dialog', { name: 'Login to Quillmarch' });
    expect(within(dialog).getByText('Connect your Quillmarch account (Google OAuth):')).toBeTruthy();
    expect(within(dialog).getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'Click below to open Google login',
      'Choose your account',
      'The app will open automatically when complete',
    ]);
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Close' })).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('opens the sign-in page once, shows the opening state, then waits for the link', async () => {
    let openBrowser: () => void = () => {};
    bridge.answer({ 'plugin:shell|open': () => new Promise<null>((resolve) => (openBrowser = () => resolve(null))) });
    const { user } = renderDialog();

    await user.click(screen.getByRole('button', { name: 'Sign in with Google' }));
    const opening = await screen.findByRole('button', { name: 'Opening Browser...' });
    expect((opening as HTMLButtonElement).disabled).toBe(true);
    await user.click(opening);
    expect(bridge.callsOf('plugin:shell|open')).toEqual([{ path: `${BACKEND_URL}/auth/google?state=desktop` }]);

    await act(async () => openBrowser());
    expect(screen.getByText('Waiting for login to complete...')).toBeTruthy();
    expect(screen.getByText('Complete the login in your browser')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Sign in with Google/ })).toBeNull();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    expect(bridge.listenerCount('deep-link-received')).toBe(1);
  });

  it('gives up after two minutes without a login link', async () => {
    const { user } = renderDialog();
    await signIn(user);

    // A little real time passes while the test runs, and fake time moves with it.
    await act(async () => vi.advanceTimersByTime(119_000));
    expect(screen.getByText('Waiting for login to complete...')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(1_000));
    expect(screen.getByRole('alert').textContent).toBe('Login timed out. Please try again.');
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
  });

  it('says so when the browser cannot be opened, and stops listening', async () => {
    bridge.answer({
      'plugin:shell|open': () => {
        throw new CommandError('no handler for https');
      },
    });
    const { user } = renderDialog();
    await user.click(screen.getByRole('button', { name: 'Sign in with Google' }));

    expect((await screen.findByRole('alert')).textContent).toBe('Unable to open browser for login. Please try again.');
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
  });

  it.each([
    {
      name: 'an error with its description shows the description',
      urls: [`${CALLBACK}?error=access_denied&error_description=The+user+said+no.`],
      shown: 'The user said no.',
    },
    {
      name: 'an error without a description names the error',
      urls: [`${CALLBACK}?error=access_denied`],
      shown: 'OAuth error: access_denied',
    },
    {
      name: 'an empty description names the error',
      urls: [`${CALLBACK}?error=server_error&error_description=`],
      shown: 'OAuth error: server_error',
    },
    {
      name: 'markup in the description is shown as text',
      urls: [`${CALLBACK}?error=x&error_description=${encodeURIComponent('<img src=x onerror=alert(1)><b>no</b>')}`],
      shown: '<img src=x onerror=alert(1)><b>no</b>',
    },
    {
      name: 'only the first error link of a payload counts',
      urls: [`${CALLBACK}?error=first`, `${CALLBACK}?error=second`],
      shown: 'OAuth error: first',
    },
    {
      name: 'a link with tokens ends the wait without an error',
      urls: [TOKENS_LINK],
      shown: null,
    },
  ])('login link: $name', async ({ urls, shown }) => {
    const { user } = renderDialog();
    await signIn(user);

    await sendLinks(...urls);

    expect(screen.queryByText('Waiting for login to complete...')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(shown);
    expect(document.querySelector('img, b')).toBeNull();
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
    // The timeout went with the wait.
    await act(async () => vi.advanceTimersByTime(120_000));
    expect(screen.queryByRole('alert')?.textContent ?? null).toBe(shown);
  });

  it('keeps waiting through links that are not the login callback', async () => {
    const { user } = renderDialog();
    await signIn(user);

    await sendLinks('quillmarch://settings?error=nope', 'https://example.org/?error=x');

    expect(screen.getByText('Waiting for login to complete...')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(bridge.listenerCount('deep-link-received')).toBe(1);
  });

  it('ends the wait when closed while waiting, and opens fresh the next time', async () => {
    const { user, onClose, rerender } = renderDialog();
    await signIn(user);

    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
    rerender(<LoginDialog isOpen={false} onClose={onClose} />);
    await act(async () => vi.advanceTimersByTime(120_000));

    rerender(<LoginDialog isOpen onClose={onClose} />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
  });

  it('clears an error shown before when it is closed by its owner and opened again', async () => {
    const { user, onClose, rerender } = renderDialog();
    await signIn(user);
    await sendLinks(`${CALLBACK}?error=access_denied`);
    expect(screen.getByRole('alert')).toBeTruthy();

    rerender(<LoginDialog isOpen={false} onClose={onClose} />);
    rerender(<LoginDialog isOpen onClose={onClose} />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('drops a browser start that finishes after the dialog was closed', async () => {
    let openBrowser: () => void = () => {};
    bridge.answer({ 'plugin:shell|open': () => new Promise<null>((resolve) => (openBrowser = () => resolve(null))) });
    const { user, onClose, rerender } = renderDialog();
    await user.click(screen.getByRole('button', { name: 'Sign in with Google' }));
    await screen.findByRole('button', { name: 'Opening Browser...' });

    rerender(<LoginDialog isOpen={false} onClose={onClose} />);
    await act(async () => openBrowser());
    rerender(<LoginDialog isOpen onClose={onClose} />);

    expect(screen.getByRole('button', { name: 'Sign in with Google' })).toBeTruthy();
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
    await act(async () => vi.advanceTimersByTime(120_000));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    { where: 'the backdrop', target: () => document.querySelector('.login-dialog-overlay')!, closes: true },
    { where: 'the close button', target: () => screen.getAllByRole('button', { name: 'Close' })[0], closes: true },
    { where: 'the panel', target: () => screen.getByRole('dialog'), closes: false },
    { where: 'the heading', target: () => screen.getByRole('heading'), closes: false },
  ])('a click on $where closes it: $closes', async ({ target, closes }) => {
    const { user, onClose } = renderDialog();
    await user.click(target());
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });
});
