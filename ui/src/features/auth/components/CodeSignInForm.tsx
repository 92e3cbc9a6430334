import { useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { Alert, Button, Form, Input, Select, Space, Tooltip } from 'antd';
import type { CountryCode } from 'libphonenumber-js';
import { Captcha, useCaptcha, type CaptchaFailure } from '@/lib/captcha';
import { notices } from '@/lib/notices';
import { postCodeLogin, postVerifyOtp } from '../api';
import { CodeSession, dropNotice } from '../model/codeSession';
import { completeSignIn } from '../model/session';
import { emailProblem } from '../model/email';
import { COUNTRIES, DEFAULT_COUNTRY, countryLabel, phoneProblem, toE164 } from '../model/phone';

type Channel = 'email' | 'whatsapp';

const TEXTS = {
  email: {
    send: 'Send OTP on Email',
    sending: 'Sending OTP on email...',
    banner: 'A 6-digit OTP was sent to your email. It expires in',
    method: 'email_otp' as const,
  },
  whatsapp: {
    send: 'Send OTP on WhatsApp',
    sending: 'Sending OTP on WhatsApp...',
    banner: 'A 6-digit OTP was sent to your WhatsApp. It expires in',
    method: 'whatsapp_otp' as const,
  },
};

export const CAPTCHA_NOT_READY = 'Captcha not ready yet. Please wait a moment and retry.';
const CAPTCHA_FAILURES: Record<CaptchaFailure, string> = {
  failed: 'Captcha verification failed. Please try again.',
  timeout: 'Captcha verification timed out. Please try again.',
};

interface Values {
  email?: string;
  phone?: string;
  otp?: string;
}

// Sign-in with a one-time code sent by e-mail or WhatsApp.
export function CodeSignInForm({ channel }: { channel: Channel }) {
  const texts = TEXTS[channel];
  const navigate = useNavigate();
  const [form] = Form.useForm<Values>();
  const captcha = useCaptcha();
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const [codeSent, setCodeSent] = useState(false);
  const [country, setCountry] = useState<CountryCode>(DEFAULT_COUNTRY);
  const sessionRef = useRef<CodeSession | null>(null);

  // Dropping the code session (three failures, or expiry) clears the code and resets the captcha.
  sessionRef.current ??= new CodeSession((reason) => {
    notices().error(dropNotice(reason));
    setCodeSent(false);
    form.setFieldValue('otp', '');
    captcha.reset();
  });
  useEffect(() => () => sessionRef.current?.dispose(), []);

  const run = async (work: () => Promise<void>) => {
    if (busyRef.current) return; // never two requests of this form at once
    busyRef.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const send = (values: Values) =>
    run(async () => {
      const token = captcha.current();
      if (!token) {
        notices().error(CAPTCHA_NOT_READY);
        return;
      }
      const dismiss = notices().loading(texts.sending);
      try {
        const value = channel === 'email' ? values.email!.trim() : toE164(values.phone!, country);
        const uuid = await postCodeLogin(channel, value, token);
        if (uuid) {
          sessionRef.current!.start(uuid);
          setCodeSent(true);
        }
      } catch {
        // The server client showed the notice; the form stays as it was.
      } finally {
        dismiss();
        captcha.reset();
      }
    });

  const verify = (values: Values) =>
    run(async () => {
      const session = sessionRef.current!;
      if (!session.uuid) return;
      const dismiss = notices().loading('Logging you in...');
      try {
        const user = await postVerifyOtp(session.uuid, values.otp!, captcha.current());
        session.succeeded();
        notices().dismissAll();
        completeSignIn(user, texts.method);
        navigate('/home');
      } catch {
        if (session.failed() === 'retry') form.setFieldValue('otp', '');
      } finally {
        dismiss();
        captcha.reset();
      }
    });

  const onFinish = (values: Values) => (codeSent ? verify(values) : send(values));
  const noAnswer = !captcha.token;
  const disabled = busy || noAnswer;
  const tooltip = busy ? 'Please wait...' : noAnswer ? 'Loading Captcha...' : undefined;

  return (
    <Form form={form} layout="vertical" onFinish={onFinish} requiredMark={false} aria-label={`Sign in with ${channel === 'email' ? 'email' : 'WhatsApp'}`}>
      {channel === 'email' ? (
        <Form.Item
          label="Email"
          name="email"
          rules={[
            {
              validator: async (_rule, value: string | undefined) => {
                const problem = emailProblem(value ?? '');
                if (problem) throw new Error(problem);
              },
            },
          ]}
        >
          <Input placeholder="Enter your registered email address" disabled={codeSent} autoComplete="email" />
        </Form.Item>
      ) : (
        <Form.Item label="Mobile Number" required>
          <Space.Compact block>
            <Select
              aria-label="Country"
              value={country}
              onChange={(c) => {
                setCountry(c);
                if (form.getFieldValue('phone')) void form.validateFields(['phone']).catch(() => {});
              }}
              disabled={codeSent}
              style={{ width: 120 }}
              options={COUNTRIES.map((c) => ({ value: c, label: countryLabel(c) }))}
            />
            <Form.Item
              name="phone"
              noStyle
              rules={[
                { required: true, message: 'Enter your registered mobile number.' },
                {
                  validator: async (_rule, value: string | undefined) => {
                    const problem = phoneProblem(value ?? '', country);
                    if (problem) throw new Error(problem);
                  },
                },
              ]}
            >
              <Input placeholder="Enter your registered mobile number" disabled={codeSent} inputMode="tel" aria-label="Mobile Number" />
            </Form.Item>
          </Space.Compact>
        </Form.Item>
      )}

      {codeSent && (
        <>
          <Alert
            type="info"
            showIcon
            style={{ marginBottom: 16 }}
            message={
              <span>
                {texts.banner} <strong>5 minutes</strong>.
              </span>
            }
          />
          <Form.Item
            label="OTP"
            name="otp"
            rules={[
              {
                validator: async (_rule, value: string | undefined) => {
                  if (!value) throw new Error('Please input your OTP!');
                  if (!/^\d{6}$/.test(value)) throw new Error('OTP must be exactly 6 digits.');
                },
              },
            ]}
          >
            <Input.OTP length={6} aria-label="OTP" />
          </Form.Item>
        </>
      )}

      <Captcha ref={captcha.ref} onToken={captcha.setToken} onFailure={(kind) => {
        notices().error(CAPTCHA_FAILURES[kind]);
        captcha.reset();
      }} />

      <Tooltip title={disabled ? tooltip : undefined}>
        <Button type="primary" htmlType="submit" block disabled={disabled} loading={busy} style={{ marginTop: 12 }}>
          {codeSent ? 'Verify OTP' : texts.send}
        </Button>
      </Tooltip>
    </Form>
  );
}
