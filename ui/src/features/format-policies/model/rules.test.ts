import { describe, expect, test } from 'vitest';
import { nameProblem, templateSummary } from './rules';

describe('format policy form rules', () => {
  test.each([
    [' Leading space', 'Enter a valid name'],
    ['_under', 'Enter a valid name'],
    ['9 digits first', null],
    ['Semester End', null],
  ])('name %j', (name, problem) => expect(nameProblem(name, 'Enter a valid name')).toBe(problem));

  test.each([
    [null, 'Not configured yet'],
    [{ fiducials: [1, 2, 3, 4], fields: [1, 2, 3] }, '4 fiducials, 3 bubble grids'],
  ])('template box %j', (t, text) => expect(templateSummary(t)).toBe(text));
});
