// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { PinDialog } from './PinDialog';

const putPin = vi.fn<(pin: string, current: string | null) => Promise<void>>(async () => {});
vi.mock('../api', () => ({ putPin: (pin: string, current: string | null) => putPin(pin, current) }));
vi.mock('@/lib/auth-state', () => ({ patchUser: vi.fn() }));

// The dialog as the user menu opens it, with a button to open it again after it closed.
function Harness({ hasPin = false }: { hasPin?: boolean }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        reopen
      </button>
      <PinDialog open={open} hasPin={hasPin} dismissible onClose={() => setOpen(false)} />
    </>
  );
}

const boxesOf = (label: string) => within(screen.getByRole('group', { name: label })).getAllByRole('textbox');
const valueOf = (label: string) => boxesOf(label).map((b) => (b as HTMLInputElement).value).join('');

async function type(label: string, digits: string) {
  const boxes = boxesOf(label);
  for (let i = 0; i < digits.length; i++) {
    await act(async () => {
      fireEvent.input(boxes[valueOf(label).length] ?? boxes[i], { target: { value: digits[i] } });
    });
  }
}

// A mismatch or a missing box once rejected a validation promise nobody awaited; Vitest fails a
// run on any unhandled rejection, so these cases also show that none is left.
describe('PIN dialog', () => {
  afterEach(() => {
    cleanup();
    putPin.mockClear();
  });

  test('digits show as dots, a wrong confirmation empties itself with the reason, and the right one is sent', async () => {
    render(<Harness />);
    await type('PIN', '123456');
    expect(valueOf('PIN')).toBe('123456');
    // No digit is drawn: the mask character stands in for each.
    expect(document.querySelectorAll('.ant-otp-mask-icon')).toHaveLength(6);
    for (const icon of document.querySelectorAll('.ant-otp-mask-icon')) expect(icon.textContent).toBe('•');

    await type('Confirm PIN', '123457');
    expect(await screen.findByText('The two PINs do not match!')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Confirm PIN' }).closest('.ant-form-item')?.classList.contains('ant-form-item-has-error')).toBe(true);
    expect(valueOf('Confirm PIN')).toBe('');
    await type('Confirm PIN', '123456');
    expect(screen.getByRole('group', { name: 'Confirm PIN' }).closest('.ant-form-item')?.classList.contains('ant-form-item-has-error')).toBe(false);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Set PIN' }));
    });
    expect(putPin).toHaveBeenCalledWith('123456', null);
  });

  test('sending with boxes missing says what is missing and sends nothing', async () => {
    render(<Harness hasPin />);
    await type('New PIN', '12345');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Change PIN' }));
    });
    // (found once the messages' entry motion has run)
    expect(await screen.findByText('Please enter a 6-digit PIN!')).toBeTruthy(); // current PIN
    expect(await screen.findByText('PIN must be exactly 6 digits.')).toBeTruthy();
    expect(await screen.findByText('Please confirm your PIN!')).toBeTruthy();
    expect(putPin).not.toHaveBeenCalled();
  });

  test('Backspace in an empty box takes the digit before it; Cancel forgets every digit', async () => {
    render(<Harness />);
    await type('PIN', '1234');
    const boxes = boxesOf('PIN');
    await act(async () => {
      fireEvent.keyDown(boxes[4], { key: 'Backspace' });
    });
    expect(valueOf('PIN')).toBe('123');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'reopen' }));
    });
    expect(valueOf('PIN')).toBe('');
    expect(valueOf('Confirm PIN')).toBe('');
  });
});
