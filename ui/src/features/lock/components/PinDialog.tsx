import { useState } from 'react';
import { Button, Form, Input, Modal, Typography } from 'antd';
import { patchUser } from '@/lib/auth-state';
import { putPin } from '../api';

const SIX_DIGITS = /^\d{6}$/;

// Sets or changes the unlock PIN. Opened because the user has none, it can't be dismissed.
export function PinDialog({ open, hasPin, dismissible, onClose }: { open: boolean; hasPin: boolean; dismissible: boolean; onClose: () => void }) {
  const [form] = Form.useForm();
  const [saving, setSaving] = useState(false);
  const submit = async () => {
    const values = await form.validateFields();
    setSaving(true);
    try {
      await putPin(values.pin, hasPin ? values.current_pin : null);
      patchUser({ has_pin: true });
      form.resetFields();
      onClose();
    } catch {
      // The client's notice tells what went wrong; the dialog stays open.
    } finally {
      setSaving(false);
    }
  };
  const pinRules = [
    { required: true, message: 'Please enter a 6-digit PIN!' },
    { pattern: SIX_DIGITS, message: 'PIN must be exactly 6 digits.' },
  ];
  const otp = (label: string) => <Input.OTP length={6} mask aria-label={label} />;
  return (
    <Modal
      open={open}
      width={420}
      title={hasPin ? 'Change unlock PIN' : 'Set an unlock PIN'}
      closable={dismissible}
      maskClosable={dismissible}
      keyboard={dismissible}
      onCancel={dismissible ? onClose : undefined}
      destroyOnHidden
      footer={[
        dismissible && (
          <Button key="cancel" onClick={onClose}>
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
      <Form form={form} layout="vertical" requiredMark={false} onFinish={() => void submit()}>
        {hasPin && (
          <Form.Item name="current_pin" label="Current PIN" rules={pinRules}>
            {otp('Current PIN')}
          </Form.Item>
        )}
        <Form.Item name="pin" label={hasPin ? 'New PIN' : 'PIN'} rules={pinRules}>
          {otp(hasPin ? 'New PIN' : 'PIN')}
        </Form.Item>
        <Form.Item
          name="confirm"
          label="Confirm PIN"
          dependencies={['pin']}
          rules={[
            { required: true, message: 'Please confirm your PIN!' },
            ({ getFieldValue }) => ({
              validator: (_, value) =>
                !value || value === getFieldValue('pin') ? Promise.resolve() : Promise.reject(new Error('The two PINs do not match!')),
            }),
          ]}
        >
          {otp('Confirm PIN')}
        </Form.Item>
      </Form>
    </Modal>
  );
}
