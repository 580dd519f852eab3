import { describe, expect, it } from 'vitest';
import { HEAVY_TEST_MS } from '../test/deadlines';
import { buildEmailContextText, classifyReplyContext, parseEmailMeta, type ReplyClassification } from './replyClassifier';

const lines = (...parts: string[]) => parts.join('\n');

describe('classifying copied text', () => {
  it.each<{ name: string; text: string; expected: ReplyClassification | null }>([
    // Too short, or nothing to go by.
    { name: '29 code units after trimming', text: `   ${'a'.repeat(29)}\n\n`, expected: null },
    { name: '35 code units on one line without a cue', text: 'The weather was fine all week long.', expected: null },
    { name: '35 code units with a platform word', text: 'Saw it on the slack board this week', expected: { type: 'message', platform: 'slack' } },

    // E-mails.
    {
      name: 'two header lines',
      text: lines('From: Ann Lee', 'To: Bob Stone', 'Can we meet on Friday to go over the plan?'),
      expected: { type: 'email', subject: undefined, meta: { from: 'Ann Lee', to: 'Bob Stone' } },
    },
    {
      name: 'a subject line and a greeting',
      text: lines('Re: Quarterly numbers', 'Hi Bob, can you check the numbers?'),
      expected: { type: 'email', subject: 'Quarterly numbers', meta: { subject: 'Quarterly numbers' } },
    },
    {
      name: 'an "on … wrote:" line gives the sender',
      text: lines('On Monday Ann Lee wrote:', '> The draft is ready for review.'),
      expected: { type: 'email', subject: undefined, meta: { from: 'Ann Lee' } },
    },
    {
      name: 'a sender after the date',
      text: lines('On Tue, 2 Jan 2024, Bob Smith wrote:', '> Lunch at noon?'),
      expected: { type: 'email', subject: undefined, meta: { from: '2 Jan 2024, Bob Smith' } },
    },
    {
      name: 'a forwarded message marker',
      text: 'Please see below. ---------- Forwarded message --------- about the launch',
      expected: { type: 'email', subject: undefined, meta: {} },
    },
    {
      name: 'a "Fw:" subject line with an address',
      text: lines('Fw: launch', 'Details are with ann.lee@example.com for now.'),
      expected: { type: 'email', subject: undefined, meta: {} },
    },
    {
      name: 'a sign-off with an address',
      text: 'Send the slides to ann@example.org before noon. Thanks',
      expected: { type: 'email', subject: undefined, meta: {} },
    },
    {
      name: 'one header line alone is not enough',
      text: 'Sent: a long while ago, when the snow came down',
      expected: { type: 'generic' },
    },

    // Messages on a platform, in the order of the table.
    { name: 'linkedin', text: 'I would love to connect with you about the role', expected: { type: 'message', platform: 'linkedin' } },
    { name: 'twitter, by the word tweet', text: 'I saw your tweet about the conference yesterday, nice', expected: { type: 'message', platform: 'twitter' } },
    { name: 'twitter, by a handle', text: 'Great point @dana, I had not seen it that way', expected: { type: 'message', platform: 'twitter' } },
    { name: 'slack, by the word thread', text: 'Please review the thread before the meeting tomorrow', expected: { type: 'message', platform: 'slack' } },
    { name: 'teams', text: 'Join the teams meeting at ten, the agenda is short', expected: { type: 'message', platform: 'teams' } },
    { name: 'whatsapp', text: 'Ping me on whatsapp when you land at the airport', expected: { type: 'message', platform: 'whatsapp' } },
    { name: 'discord, by a channel name', text: 'Post the build log in #release-notes when it is done', expected: { type: 'message', platform: 'discord' } },
    { name: 'the earlier platform wins', text: 'Shared the tweet in our slack workspace this morning', expected: { type: 'message', platform: 'twitter' } },
    { name: 'a platform word in upper case', text: 'CHECK THE SLACK CHANNEL BEFORE YOU LEAVE TODAY', expected: { type: 'message', platform: 'slack' } },

    // Messages without a platform, and generic text.
    { name: 'two short lines', text: lines('a'.repeat(20), 'b'.repeat(20)), expected: { type: 'message' } },
    { name: 'a line of blanks counts as a line', text: `${'a'.repeat(34)}\r\n   \r\nend`, expected: { type: 'message' } },
    { name: '100 code units on one line', text: 'a'.repeat(100), expected: { type: 'message' } },
    {
      name: 'a greeting and at least 50 code units',
      text: 'Hello Bob, the meeting moved to Thursday afternoon. Best, Ann',
      expected: { type: 'message' },
    },
    { name: 'a question of at least 40 code units', text: 'Can we move the meeting to Thursday at noon instead?', expected: { type: 'message' } },
    { name: 'generic text of at least 40 code units', text: 'The quarterly report is attached for your review now', expected: { type: 'generic' } },
    { name: 'a question shorter than 40 code units', text: 'Did the quarterly report go out today?', expected: null },
    { name: 'a sign-off word must not run into a word', text: 'The bestowed award went to the team lead', expected: { type: 'generic' } },
  ])('$name', ({ text, expected }) => {
    expect(classifyReplyContext(text)).toEqual(expected);
  });

  // Texts on which the address and "wrote:" expressions would backtrack for hours.
  it.each<{ name: string; text: () => string; expected: ReplyClassification }>([
    { name: 'a message', text: () => `On ${'on '.repeat(400_000)}${'a.'.repeat(300_000)}@x9 thanks`, expected: { type: 'message', platform: 'twitter' } },
    {
      name: 'an e-mail whose sender is looked for',
      text: () => `Subject: x\nHi\n${'on '.repeat(700_000)}xwrote:`,
      expected: { type: 'email', subject: 'x', meta: { subject: 'x' } },
    },
  ])(
    'classifies a megabyte on one line without freezing: $name',
    ({ text, expected }) => {
      expect(classifyReplyContext(text())).toEqual(expected);
    },
    HEAVY_TEST_MS,
  );
});

describe('e-mail header fields', () => {
  it.each([
    { name: 'subject, sender and recipient', text: lines('Subject: Launch', 'From: Ann <ann@example.com>', 'To: Bob'), meta: { subject: 'Launch', from: 'Ann <ann@example.com>', to: 'Bob' } },
    { name: 'a "Re:" subject', text: 'RE:   Budget review  ', meta: { subject: 'Budget review' } },
    { name: 'the first subject line counts', text: lines('Fwd: first', 'Subject: second'), meta: { subject: 'first' } },
    { name: '"Fw:" is not a subject here', text: 'Fw: launch plans', meta: {} },
    { name: 'a from line wins over "wrote:"', text: lines('From: Ann', 'On Monday Bob wrote:'), meta: { from: 'Ann' } },
  ])('$name', ({ text, meta }) => {
    expect(parseEmailMeta(text)).toEqual(meta);
  });
});

describe('e-mail context text', () => {
  it('lists the header lines found, then the excerpt', () => {
    const text = lines('From: Ann Lee', 'To: Bob Stone', 'See you at the review.');
    expect(buildEmailContextText(text, parseEmailMeta(text))).toBe(
      lines('From: Ann Lee', 'To: Bob Stone', 'Message excerpt:', 'From: Ann Lee', 'To: Bob Stone', 'See you at the review.'),
    );
  });

  it('cuts the excerpt to its first 1,200 code units after the header lines', () => {
    const body = 'x'.repeat(5000);
    const text = buildEmailContextText(`  ${body}  `, { subject: 'Plan', from: '', to: undefined });
    expect(text).toBe(`Subject: Plan\nMessage excerpt:\n${'x'.repeat(1200)}`);
  });
});
