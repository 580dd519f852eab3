import { describe, expect, it } from 'vitest';
import { displayText, metaLabels, statusText, type StatusInput } from './overlayText';

describe('transcript area', () => {
  it.each([
    ['hello there', true, 'hello there'],
    ['hello there', false, 'hello there'],
    ['', true, 'Listening...'],
    ['', false, 'Ready'],
  ])('%j while listening %s shows %j', (transcript, listening, shown) => {
    expect(displayText(transcript, listening)).toBe(shown);
  });
});

describe('status line', () => {
  const base: StatusInput = { isListening: false, styleName: null, hotkeyLabel: 'Ctrl + Alt + V', loggedIn: true, isLoginOpen: false };
  it.each<[string, Partial<StatusInput>, string]>([
    ['idle: the hotkey', {}, 'Ctrl + Alt + V'],
    ['idle with a style: still the hotkey', { styleName: 'Formal' }, 'Ctrl + Alt + V'],
    ['listening', { isListening: true }, 'Click to stop'],
    ['listening with a style', { isListening: true, styleName: 'Formal' }, 'Formal \u2022 Click to stop'],
    ['logged out', { loggedIn: false }, 'Not logged in'],
    ['logged out with the login dialog open', { loggedIn: false, isLoginOpen: true }, 'Ctrl + Alt + V'],
    ['logged out while listening', { loggedIn: false, isListening: true }, 'Click to stop'],
  ])('%s', (_name, input, shown) => {
    expect(statusText({ ...base, ...input })).toBe(shown);
  });
});

describe('meta labels', () => {
  it.each([
    { name: 'none', reply: null, transform: null, labels: [] },
    { name: 'an e-mail', reply: { type: 'email' as const }, transform: null, labels: ['Reply: Email'] },
    { name: 'generic text reads as a message', reply: { type: 'generic' as const }, transform: null, labels: ['Reply: Message'] },
    {
      name: 'a message on a platform',
      reply: { type: 'message' as const, platform: 'linkedin' as const },
      transform: null,
      labels: ['Reply: Message (Linkedin)'],
    },
    {
      name: 'a subject of 34 code units is whole',
      reply: { type: 'email' as const, subject: 's'.repeat(34) },
      transform: null,
      labels: ['Reply: Email', `Subject: ${'s'.repeat(34)}`],
    },
    {
      name: 'a subject of 35 code units is cut to 31 and "..."',
      reply: { type: 'email' as const, subject: `${'a'.repeat(31)}bcde` },
      transform: null,
      labels: ['Reply: Email', `Subject: ${'a'.repeat(31)}...`],
    },
    {
      name: 'provider and model, retrieval with hits',
      reply: null,
      transform: { provider: 'openai', model: 'gpt-4o', ragEnabled: true, ragUsed: true },
      labels: ['Model: openai/gpt-4o', 'Context: RAG'],
    },
    { name: 'provider only', reply: null, transform: { provider: 'gemini', model: '', ragEnabled: false }, labels: ['Model: gemini'] },
    { name: 'retrieval without hits', reply: null, transform: { ragEnabled: true, ragUsed: false }, labels: ['Context: RAG (no hits)'] },
    { name: 'retrieval with ragUsed missing', reply: null, transform: { ragEnabled: true }, labels: ['Context: RAG'] },
    { name: 'a fallen-back rewrite', reply: null, transform: { ragEnabled: false }, labels: [] },
    {
      name: 'all four, in order',
      reply: { type: 'email' as const, subject: 'Plan' },
      transform: { provider: 'openai', model: 'mini', ragEnabled: true, ragUsed: false },
      labels: ['Reply: Email', 'Subject: Plan', 'Model: openai/mini', 'Context: RAG (no hits)'],
    },
  ])('$name', ({ reply, transform, labels }) => {
    expect(metaLabels(reply, transform)).toEqual(labels);
  });
});
