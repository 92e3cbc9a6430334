import { expect, test } from 'vitest';
import { COUNTRIES, countryLabel, phoneProblem, toE164 } from './phone';

test.each([
  ['9876543210', 'IN', null],
  ['98765', 'IN', 'Phone number length is not valid'],
  ['98765432101234', 'IN', 'Phone number length is not valid'],
  ['0000000000', 'IN', 'Phone number is not valid'],
  ['501234567', 'AE', null],
])('%s in %s: %s', (number, country, problem) => {
  expect(phoneProblem(number, country as 'IN')).toBe(problem);
});

test('numbers travel in international form', () => {
  expect(toE164('98765 43210', 'IN')).toBe('+919876543210');
});

test('country choices are plain letters and digits, never flag emoji that need a font', () => {
  expect(countryLabel('IN')).toBe('IN +91');
  for (const country of COUNTRIES) expect(countryLabel(country)).toMatch(/^[A-Z]{2} \+\d{1,4}$/);
});
