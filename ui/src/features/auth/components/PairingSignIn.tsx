import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';
import { Button, Spin, Typography } from 'antd';
import { QRCodeSVG } from 'qrcode.react';
import { OFFLINE_NOTICE } from '@/lib/api/client';
import { Captcha, useCaptcha } from '@/lib/captcha';
import { notices } from '@/lib/notices';
import { getPairing, postPairing } from '../api';
import { PairingFlow, type PairingState } from '../model/pairing';
import { completeSignIn } from '../model/session';

// Sign-in with a pairing code confirmed on the institution's web app.
export function PairingSignIn() {
  const navigate = useNavigate();
  const captcha = useCaptcha();
  const [state, setState] = useState<PairingState>({ kind: 'creating' });

  const flow = useMemo(
    () =>
      new PairingFlow({
        waitForCaptcha: () => captcha.waitForToken(),
        resetCaptcha: captcha.reset,
        create: postPairing,
        poll: getPairing,
        onConfirmed: (user) => {
          completeSignIn(user, 'qr');
          navigate('/home');
        },
      }),
    // The flow lives as long as the form; its collaborators are stable.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    const stop = flow.subscribe(setState);
    void flow.start();
    return () => {
      stop();
      flow.stop();
    };
  }, [flow]);

  return (
    <section aria-label="Sign in with QR code" className="pairing">
      {state.kind === 'creating' && <Spin tip="Preparing your code…"><div style={{ height: 200 }} /></Spin>}
      {state.kind === 'pending' && (
        <>
          <QRCodeSVG value={state.code} size={200} aria-label="Pairing QR code" />
          <Typography.Title level={3} className="pairing-code" data-testid="pairing-code" copyable>
            {state.code}
          </Typography.Title>
          <Typography.Paragraph>Scan this code or enter it under Active Sessions → Add Device on the web app.</Typography.Paragraph>
        </>
      )}
      {state.kind === 'expired' && (
        <>
          <Typography.Paragraph>Code expired.</Typography.Paragraph>
          <Button type="primary" onClick={() => void flow.start()}>
            Generate new code
          </Button>
        </>
      )}
      {state.kind === 'unreachable' && (
        <>
          <Typography.Paragraph>{OFFLINE_NOTICE}</Typography.Paragraph>
          <Button type="primary" onClick={() => void flow.start()}>
            Try again
          </Button>
        </>
      )}
      {state.kind !== 'confirmed' && (
        <Captcha ref={captcha.ref} onToken={captcha.setToken} onFailure={(kind) => {
          notices().error(kind === 'timeout' ? 'Captcha verification timed out. Please try again.' : 'Captcha verification failed. Please try again.');
          captcha.reset();
        }} />
      )}
    </section>
  );
}
