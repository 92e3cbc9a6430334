// The six PIN boxes' rules, without React: what the boxes hold after typing, pasting or Backspace,
// and what the PIN dialog says about the two PINs.
export const PIN_LENGTH = 6;

export const PIN_TEXT = {
  required: 'Please enter a 6-digit PIN!',
  sixDigits: 'PIN must be exactly 6 digits.',
  confirmRequired: 'Please confirm your PIN!',
  mismatch: 'The two PINs do not match!',
} as const;

// The boxes' cells as one value: digits only, no gaps, at most six (a pasted "12 34-56" is 123456).
export function pinFromCells(cells: readonly string[]): string {
  return cells.join('').replace(/\D/g, '').slice(0, PIN_LENGTH);
}

// Backspace in the box at `index`. A box that holds a digit lets the input delete it; in an empty
// box (the cursor sits after the last digit) it deletes the digit before, so one press takes one
// digit back, as in a single text field. Null: nothing to change here.
export function pinAfterBackspace(value: string, index: number): string | null {
  if (index < value.length || index === 0) return null;
  return value.slice(0, Math.min(index, value.length) - 1);
}

// The problem with one PIN box's value, checked when the dialog is submitted.
export function pinProblem(value: string | undefined, required: string = PIN_TEXT.required): string | null {
  if (!value) return required;
  return /^\d{6}$/.test(value) ? null : PIN_TEXT.sixDigits;
}

// The two PINs compared as soon as the confirmation is complete; none before.
export function confirmProblem(pin: string | undefined, confirm: string | undefined): string | null {
  if (!confirm || confirm.length < PIN_LENGTH || !pin || pin.length < PIN_LENGTH) return null;
  return confirm === pin ? null : PIN_TEXT.mismatch;
}
