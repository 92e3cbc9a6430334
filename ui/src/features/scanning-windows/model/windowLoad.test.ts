import { expect, test } from 'vitest';
import { ApiError, NetworkError, OFFLINE_NOTICE } from '@/lib/api/client';
import { loadWindow, NOT_FOUND, UNREADABLE } from './windowLoad';

const detail = {
  uuid: 'w1',
  name: 'Midterm',
  short_name: 'MID',
  description: '',
  from_date: '2026-01-01',
  to_date: '2026-01-31',
  can_override_system: false,
  format_policies: [{ format_policy: 'p1' }],
  allocations: [],
};

test.each([
  ['a known window', async () => detail, { kind: 'loaded', detail }],
  ['an unknown uuid', async () => Promise.reject(new ApiError(404, 'Not found.', null)), { kind: 'failed', message: NOT_FOUND }],
  ['a server that cannot be reached', async () => Promise.reject(new NetworkError('offline')), { kind: 'failed', message: OFFLINE_NOTICE }],
  ['a refusal with its text', async () => Promise.reject(new ApiError(403, 'Not allowed.', null)), { kind: 'failed', message: 'Not allowed.' }],
  ['an answer without a window', async () => undefined, { kind: 'failed', message: UNREADABLE }],
])('%s', async (_name, get, expected) => {
  expect(await loadWindow('w1', get)).toEqual(expected);
});
