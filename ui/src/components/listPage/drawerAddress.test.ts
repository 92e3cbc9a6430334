import { describe, expect, test } from 'vitest';
import { drawerAddress } from './drawerAddress';

describe('list page address', () => {
  test.each([
    [null, null, 'closed'],
    ['add', null, 'add'],
    ['edit', 'b0000000-0000-4000-8000-000000000001', 'edit'],
    ['edit', 'c0000000-0000-4000-8000-000000000001', 'edit'],
    ['edit', null, 'invalid'],
    ['copy', 'x', 'invalid'],
    ['remove', null, 'invalid'],
  ])('address action=%s uuid=%s is %s', (action, uuid, kind) => expect(drawerAddress(action, uuid).kind).toBe(kind));
});
