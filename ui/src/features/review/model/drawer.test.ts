import { describe, expect, test } from 'vitest';
import { drawerBody, drawerCopy, drawerTitle, nextAfter, stepCopy } from './drawer';
import { copy } from '../testing/fixtures';

const at = (minute: number) => `2026-12-15T04:${String(minute).padStart(2, '0')}:00.000Z`;
const copies = [
  copy('r-new', { status: 'review', scannedAt: at(9) }),
  copy('f-old', { status: 'failed', scannedAt: at(1) }),
  copy('r-old', { status: 'review', scannedAt: at(5) }),
  copy('x-old', { status: 'rejected', scannedAt: at(0) }),
  copy('q', { status: 'queued', scannedAt: at(2) }),
];

describe('copy for the drawer', () => {
  test.each([
    ['stem in the address', copies, 'q', 'q'],
    ['stem no longer listed', copies, 'gone', null],
    ['oldest review first', copies, null, 'r-old'],
    ['then oldest failed', copies.filter((c) => c.status !== 'review'), null, 'f-old'],
    ['then oldest rejected', copies.filter((c) => c.status === 'rejected' || c.status === 'queued'), null, 'x-old'],
    ['nothing waiting', copies.filter((c) => c.status === 'queued'), null, null],
  ])('%s', (_name, list, stem, expected) => {
    expect(drawerCopy(list, stem)?.stem ?? null).toBe(expected);
  });

  test('next and previous walk review, failed, rejected in that order and wrap', () => {
    const order: string[] = [];
    let current = drawerCopy(copies, null);
    for (let i = 0; i < 4; i++) {
      order.push(current!.stem);
      current = stepCopy(copies, current, 1);
    }
    expect(order).toEqual(['r-old', 'r-new', 'f-old', 'x-old']);
    expect(current?.stem).toBe('r-old');
    expect(stepCopy(copies, current, -1)?.stem).toBe('x-old');
    expect(stepCopy([copies[0]], copies[0], 1)).toBeNull();
  });

  test('after accepting, the next copy in review, none after the last', () => {
    expect(nextAfter(copies, copies[2])?.stem).toBe('r-new');
    expect(nextAfter(copies, copies[0])?.stem).toBe('r-old');
    expect(nextAfter(copies.slice(1), copies[2])).toBeNull();
  });
});

describe('drawer body and title', () => {
  const dupOnly = (c: { stem: string }) => c.stem === 'dup';
  test.each([
    ['issues', null, false, 'loading', 'Nothing to fix'],
    ['issues', null, true, 'nothing', 'Nothing to fix'],
    ['duplicate', null, true, 'duplicate', 'Possible duplicate'],
    ['duplicate', copy('dup'), true, 'duplicate', 'Possible duplicate'],
    ['duplicate', copy('other'), true, 'review', 'Needs review'], // not duplicate-only: review panel
    ['issues', copy('dup'), true, 'review', 'Needs review'],
    ['issues', copy('a', { status: 'failed' }), true, 'failed', 'Upload failed'],
    ['issues', copy('a', { status: 'rejected' }), true, 'rejected', 'Rejected'],
    ['issues', copy('a', { status: 'held' }), true, 'details', 'Waiting for connection'],
    ['issues', copy('a', { status: 'queued' }), true, 'details', 'Waiting to upload'],
    ['issues', copy('a', { status: 'uploading' }), true, 'details', 'Uploading'],
    ['issues', copy('a', { status: 'uploaded' }), true, 'details', 'Uploaded'],
  ] as const)('%s view, %o, loaded %s → %s', (view, c, loaded, body, title) => {
    const b = drawerBody(view, c, loaded, dupOnly);
    expect(b).toBe(body);
    expect(drawerTitle(b, c)).toBe(title);
  });
});
