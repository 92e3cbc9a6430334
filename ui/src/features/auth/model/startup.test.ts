import { describe, expect, test } from 'vitest';
import { downloadText, shouldRelock } from './startup';
import { exitAt, stepShowAt } from './splashTiming';

describe('splash timing', () => {
  test('step k shows no earlier than k × 1000 ms; later work shows when it arrives', () => {
    expect([1, 2, 3].map((k) => stepShowAt(0, k, 50))).toEqual([1000, 2000, 3000]);
    expect(stepShowAt(0, 2, 2600)).toBe(2600);
  });

  test('the splash leaves 350 ms after the last step, and never before 3000 ms', () => {
    expect(exitAt(0, 3000)).toBe(3350);
    expect(exitAt(0, 5200)).toBe(5550);
    expect(exitAt(100, 1000)).toBe(3100);
  });
});

describe('update progress texts', () => {
  test.each([
    [0, null, 'Downloading v0.2.0…', null],
    [512, 0, 'Downloading v0.2.0…', null],
    [1, 3, 'Downloading v0.2.0 — 33%', 33],
    [1, 200, 'Downloading v0.2.0 — 1%', 1], // 0.5 rounds half away from zero
    [199, 200, 'Downloading v0.2.0 — 100%', 100],
    [200, 200, 'Installing v0.2.0…', 100],
  ])('%i of %s bytes: %s', (downloaded, total, text, percent) => {
    expect(downloadText('0.2.0', downloaded, total)).toEqual({ text, percent });
  });
});

describe('relock at start', () => {
  const user = { username: 'demo', has_pin: true, locked: false };
  test.each([
    ['locked by this user', user, 'demo', true],
    ['locked by someone else', user, 'clerk', false],
    ['nobody locked', user, null, false],
    ['no PIN', { ...user, has_pin: false }, 'demo', false],
    ['already locked on the server', { ...user, locked: true }, 'demo', false],
  ])('%s', (_name, u, lockedUser, expected) => {
    expect(shouldRelock(u, lockedUser)).toBe(expected);
  });
});
