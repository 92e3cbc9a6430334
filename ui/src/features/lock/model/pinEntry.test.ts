import { describe, expect, it } from 'vitest';
import { confirmProblem, pinAfterBackspace, pinFromCells, pinProblem, PIN_TEXT } from './pinEntry';

describe('PIN boxes', () => {
  it.each([
    [['1', '2', '3'], '123'],
    [['1', '', '3'], '13'], // a box emptied in the middle closes the gap
    [['1', '2', ' ', '3', '-', '4', '5', '6'], '123456'], // a paste with separators
    [['1', '2', '3', '4', '5', '6', '7'], '123456'],
    [['a', '1'], '1'],
  ])('cells %j hold %j', (cells, value) => expect(pinFromCells(cells)).toBe(value));

  it.each([
    ['12345', 5, '1234'], // empty sixth box: the fifth digit goes
    ['123', 3, '12'],
    ['123456', 5, null], // the box holds a digit: the input deletes it itself
    ['123', 1, null],
    ['', 0, null],
    ['12', 4, '1'], // focus beyond the digits (clicked into a later box)
  ])('Backspace in %j at box %i gives %j', (value, index, next) => expect(pinAfterBackspace(value, index)).toBe(next));

  it('words each problem of the dialog, and compares the PINs only once both are whole', () => {
    expect([pinProblem(undefined), pinProblem(''), pinProblem('12345'), pinProblem('123456')]).toEqual([
      PIN_TEXT.required, PIN_TEXT.required, PIN_TEXT.sixDigits, null,
    ]);
    expect(pinProblem('', PIN_TEXT.confirmRequired)).toBe('Please confirm your PIN!');
    expect([confirmProblem('123456', '12'), confirmProblem('123456', '123457'), confirmProblem('123456', '123456'), confirmProblem('123', '123456')]).toEqual([
      null, 'The two PINs do not match!', null, null,
    ]);
  });
});
