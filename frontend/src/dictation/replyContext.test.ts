import { afterEach, describe, expect, it } from 'vitest';
import { CommandError, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import {
  captureReplyContext,
  replyContextFromText,
  replyContextInfo,
  transformContextOf,
  type ReplyContext,
  type ReplyContextHolder,
} from './replyContext';

const READ_TEXT = 'plugin:clipboard-manager|read_text';
const EMAIL = 'Re: Quarterly numbers\nHi Bob, can you check the numbers?';
const SLACK = 'Please review the thread before the meeting tomorrow';

function holder(initial: ReplyContext | null = null): ReplyContextHolder & { held: ReplyContext | null } {
  return {
    held: initial,
    current() {
      return this.held;
    },
    replace(context) {
      this.held = context;
    },
  };
}

describe('the context made from copied text', () => {
  it('an e-mail carries its subject and a context text with the header lines', () => {
    expect(replyContextFromText(`\n${EMAIL}\n`)).toEqual({
      type: 'email',
      subject: 'Quarterly numbers',
      text: `Subject: Quarterly numbers\nMessage excerpt:\n${EMAIL}`,
    });
  });

  it('a message carries its platform and the trimmed text, cut to 1,200 code units', () => {
    const long = `  Please review the thread ${'x'.repeat(5000)}  `;
    const context = replyContextFromText(long);
    expect(context).toEqual({ type: 'message', platform: 'slack', text: long.trim().slice(0, 1200) });
    expect(context?.text).toHaveLength(1200);
  });

  it('generic text has neither platform nor subject, and short text is no context', () => {
    expect(replyContextFromText('The quarterly report is attached for your review now')).toEqual({
      type: 'generic',
      text: 'The quarterly report is attached for your review now',
    });
    expect(replyContextFromText('too short')).toBeNull();
  });

  it('the overlay sees everything but the text; a rewrite gets type and platform only', () => {
    const email = replyContextFromText(EMAIL)!;
    const slack = replyContextFromText(SLACK)!;
    expect(replyContextInfo(email)).toEqual({ type: 'email', subject: 'Quarterly numbers' });
    expect(replyContextInfo(null)).toBeNull();
    expect(transformContextOf(email)).toEqual({ type: 'email' });
    expect(transformContextOf(slack)).toEqual({ type: 'message', platform: 'slack' });
  });
});

describe('capturing the clipboard', () => {
  let bridge: FakeBridge;
  afterEach(() => bridge.uninstall());

  it.each([
    { name: 'a reply on the clipboard replaces the held one', clipboard: () => SLACK, expected: { type: 'message', platform: 'slack', text: SLACK } },
    { name: 'text that is no reply clears it', clipboard: () => 'short', expected: null },
    { name: 'blank text clears it', clipboard: () => '  \n ', expected: null },
    {
      name: 'a clipboard without text (the read fails) clears it',
      clipboard: () => {
        throw new CommandError('The clipboard holds no text');
      },
      expected: null,
    },
  ])('$name', async ({ clipboard, expected }) => {
    bridge = installFakeBridge({ [READ_TEXT]: clipboard });
    const held = holder(replyContextFromText(EMAIL));
    await captureReplyContext(held, { overwrite: true });
    expect(held.held).toEqual(expected);
  });

  it('overwrites by default', async () => {
    bridge = installFakeBridge({ [READ_TEXT]: () => 'short' });
    const held = holder(replyContextFromText(EMAIL));
    await captureReplyContext(held);
    expect(held.held).toBeNull();
  });

  it('without overwrite keeps a held context and does not read the clipboard', async () => {
    bridge = installFakeBridge({ [READ_TEXT]: () => SLACK });
    const held = holder(replyContextFromText(EMAIL));
    await captureReplyContext(held, { overwrite: false });
    expect(held.held?.type).toBe('email');
    expect(bridge.callsOf(READ_TEXT)).toHaveLength(0);
  });

  it('without overwrite reads the clipboard when nothing is held', async () => {
    bridge = installFakeBridge({ [READ_TEXT]: () => SLACK });
    const held = holder(null);
    await captureReplyContext(held, { overwrite: false });
    expect(held.held).toEqual({ type: 'message', platform: 'slack', text: SLACK });
    expect(bridge.callsOf(READ_TEXT)).toEqual([{}]);
  });
});
