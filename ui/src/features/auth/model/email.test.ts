import { expect, test } from 'vitest';
import { emailProblem } from './email';

test.each([
  ['demo@lumora.test', null],
  ['  demo@lumora.test ', null],
  ['\tdemo@lumora.test\n', null],
  ['', 'Enter your registered email address.'],
  ['   ', 'Enter your registered email address.'],
  ['demo@', 'Enter a valid email address.'],
  ['de mo@lumora.test', 'Enter a valid email address.'],
])('%j: %s', (typed, problem) => {
  expect(emailProblem(typed)).toBe(problem);
});
