import { useRef, useState } from 'react';
import { Button, Form, Modal, Typography } from 'antd';
import type { OTPRef } from 'antd/es/input/OTP';
import { patchUser } from '@/lib/auth-state';
import { putPin } from '../api';
import { confirmProblem, pinProblem, PIN_TEXT } from '../model/pinEntry';
import { PinBoxes } from './PinBoxes';

type PinValues = { current_pin?: string; pin?: string; confirm?: string };
type PinField = keyof PinValues;

// Sets or changes the unlock PIN. Opened because the user has none, it can't be dismissed.
// The boxes are checked when the PIN is sent, except that a whole "Confirm PIN" that differs from
// the PIN says so at once and empties itself, ready for the PIN to be typed again. Closing the
// dialog forgets every digit typed.
export function PinDialog({ open, hasPin, dismissible, onClose }: { open: boolean; hasPin: boolean; dismissible: boolean; onClose: () => void }) {
  const [form] = Form.useForm<PinValues>();
  const [saving, setSaving] = useState(false);
  const confirmBoxes = useRef<OTPRef>(null);

  const close = () => {
    form.resetFields();
    onClose();
  };

  const problems = (values: PinValues) => {
    const found: { name: PinField; errors: string[] }[] = [];
    const add = (name: PinField, problem: string | null) => problem && found.push({ name, errors: [problem] });
    if (hasPin) add('current_pin', pinProblem(values.current_pin));
    add('pin', pinProblem(values.pin));
    add('confirm', pinProblem(values.confirm, PIN_TEXT.confirmRequired) ?? confirmProblem(values.pin, values.confirm));
    return found;
  };

  const submit = async () => {
    if (saving) return;
    const values = form.getFieldsValue(true) as PinValues;
    const found = problems(values);
    if (found.length > 0) {
      form.setFields(found);
      return;
    }
    setSaving(true);
    try {
      await putPin(values.pin!, hasPin ? (values.current_pin ?? null) : null);
      patchUser({ has_pin: true });
      close();
    } catch {
      // The client's notice tells what went wrong; the dialog stays open.
    } finally {
      setSaving(false);
    }
  };

  // A change clears that box's message; a complete confirmation that differs is emptied at once.
  const onValuesChange = (changed: PinValues, all: PinValues) => {
    for (const name of Object.keys(changed) as PinField[]) form.setFields([{ name, errors: [] }]);
    if ('confirm' in changed || 'pin' in changed) {
      const mismatch = confirmProblem(all.pin, all.confirm);
      if (mismatch) {
        form.setFields([{ name: 'confirm', value: '', errors: [mismatch] }]);
        confirmBoxes.current?.focus();
      }
    }
  };

  return (
    <Modal
      open={open}
      width={420}
      title={hasPin ? 'Change unlock PIN' : 'Set an unlock PIN'}
      closable={dismissible}
      maskClosable={dismissible}
      keyboard={dismissible}
      onCancel={dismissible ? close : undefined}
      afterClose={() => form.resetFields()}
      destroyOnHidden
      footer={[
        dismissible && (
          <Button key="cancel" onClick={close}>
            Cancel
          </Button>
        ),
        <Button key="ok" type="primary" loading={saving} onClick={() => void submit()}>
          {hasPin ? 'Change PIN' : 'Set PIN'}
        </Button>,
      ]}
    >
      <Typography.Paragraph>
        The app locks itself after 10 minutes without activity on the scanning page. You'll use this PIN to get back in, without signing in
        again.
      </Typography.Paragraph>
      <Form form={form} layout="vertical" requiredMark={false} validateTrigger={[]} onValuesChange={onValuesChange} onFinish={() => void submit()}>
        {hasPin && (
          <Form.Item name="current_pin" label="Current PIN">
            <PinBoxes aria-label="Current PIN" />
          </Form.Item>
        )}
        <Form.Item name="pin" label={hasPin ? 'New PIN' : 'PIN'}>
          <PinBoxes aria-label={hasPin ? 'New PIN' : 'PIN'} />
        </Form.Item>
        <Form.Item name="confirm" label="Confirm PIN">
          <PinBoxes ref={confirmBoxes} aria-label="Confirm PIN" />
        </Form.Item>
      </Form>
    </Modal>
  );
}
