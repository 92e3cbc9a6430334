import { describe, expect, test } from 'vitest';
import { drawerAddress, nameProblem, templateSummary } from './rules';

describe('format policy form rules', () => {
  test.each([
    [' Leading space', 'Enter a valid name'],
    ['_under', 'Enter a valid name'],
    ['9 digits first', null],
    ['Semester End', null],
  ])('name %j', (name, problem) => expect(nameProblem(name, 'Enter a valid name')).toBe(problem));

  test.each([
    [null, null, 'closed'],
    ['add', null, 'add'],
    ['edit', 'b0000000-0000-4000-8000-000000000001', 'edit'],
    ['edit', null, 'invalid'],
    ['copy', 'x', 'invalid'],
  ])('address action=%s uuid=%s is %s', (action, uuid, kind) => expect(drawerAddress(action, uuid).kind).toBe(kind));

  test.each([
    [null, 'Not configured yet'],
    [{ fiducials: [1, 2, 3, 4], fields: [1, 2, 3] }, '4 fiducials, 3 bubble grids'],
  ])('template box %j', (t, text) => expect(templateSummary(t)).toBe(text));
});
