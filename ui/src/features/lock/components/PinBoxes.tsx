// Six masked PIN boxes. The boxes show a dot for each digit (antd's `mask` true would draw the
// digit itself over the box), report every change (antd reports only a full six), and Backspace
// in an empty box takes the digit before it.
import { forwardRef, type KeyboardEvent } from 'react';
import { Input } from 'antd';
import type { OTPRef } from 'antd/es/input/OTP';
import { PIN_LENGTH, pinAfterBackspace, pinFromCells } from '../model/pinEntry';

interface Props {
  value?: string;
  onChange?(value: string): void;
  disabled?: boolean;
  'aria-label': string;
}

export const PinBoxes = forwardRef<OTPRef, Props>(function PinBoxes({ value = '', onChange, disabled, 'aria-label': label }, ref) {
  const onKeyDownCapture = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Backspace' || !(event.target instanceof HTMLInputElement)) return;
    const boxes = Array.from(event.currentTarget.querySelectorAll('input'));
    const next = pinAfterBackspace(value, boxes.indexOf(event.target));
    // antd then moves the focus one box back by itself.
    if (next !== null) onChange?.(next);
  };
  return (
    <div className="pin-boxes" onKeyDownCapture={onKeyDownCapture}>
      <Input.OTP
        ref={ref}
        length={PIN_LENGTH}
        mask="•"
        inputMode="numeric"
        value={value}
        disabled={disabled}
        aria-label={label}
        onInput={(cells) => onChange?.(pinFromCells(cells))}
      />
    </div>
  );
});
