import { describe, expect, test } from 'vitest';
import { fromDateProblem, nameProblem, toDateProblem } from './rules';

describe('scanning window rules', () => {
  test.each([
    [' Leading space', 'Enter a valid name'],
    ['-dash', 'Enter a valid name'],
    ['.dot', 'Enter a valid name'],
    ['2026 December', null],
    ['December', null],
  ])('name %j', (name, problem) => {
    expect(nameProblem(name, 'Enter a valid name')).toBe(problem);
  });

  test('a to date equal to the from date fails both date rules', () => {
    expect(fromDateProblem('2026-12-01', '2026-12-01')).toBe('From date must be before to date');
    expect(toDateProblem('2026-12-01', '2026-12-01')).toBe('To date must be after from date');
    expect(fromDateProblem('2026-12-01', '2026-12-02')).toBeNull();
    expect(toDateProblem('2026-12-01', '2026-12-02')).toBeNull();
  });
});
