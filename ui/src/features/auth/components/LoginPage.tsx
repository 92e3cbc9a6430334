import { useState } from 'react';
import { Alert, Button, Card, Space, Typography } from 'antd';
import { config } from '@/lib/config';
import { signOutNote } from '@/lib/signOutNote';
import { CodeSignInForm } from './CodeSignInForm';
import { PairingSignIn } from './PairingSignIn';

type Method = 'qr' | 'whatsapp' | 'email' | null;

const SOCIAL = ['facebook', 'instagram', 'linkedin', 'youtube'];

export function LoginPage() {
  const [method, setMethod] = useState<Method>(null);
  // Why the app signed the user out (too many wrong PINs, a forgotten PIN), until the next sign-in.
  const note = signOutNote();
  return (
    <div className="login-page">
      <aside className="login-banner">
        <img src="/images/logo_light.png" alt="" width={64} height={64} />
        <Typography.Title level={2}>{config.organisationName}</Typography.Title>
        <Typography.Paragraph>Sign in to the institution's desktop workspace.</Typography.Paragraph>
        <div className="login-social">
          {SOCIAL.map((name) => (
            <img key={name} src={`/svg/${name}.svg`} alt={name} width={24} height={24} />
          ))}
        </div>
      </aside>
      <main className="login-main">
        <Card className="login-card" title="Sign in">
          {note && <Alert className="login-note" type="info" showIcon message={note} style={{ marginBottom: 16 }} />}
          {method === null ? (
            <Space direction="vertical" style={{ width: '100%' }} size="middle">
              <Button block size="large" onClick={() => setMethod('qr')}>
                Continue with QR Code
              </Button>
              <Button block size="large" onClick={() => setMethod('whatsapp')}>
                Continue with WhatsApp
              </Button>
              <Button block size="large" onClick={() => setMethod('email')}>
                Continue with Email
              </Button>
            </Space>
          ) : (
            <>
              {method === 'qr' && <PairingSignIn />}
              {method === 'whatsapp' && <CodeSignInForm channel="whatsapp" />}
              {method === 'email' && <CodeSignInForm channel="email" />}
              <Button type="link" block onClick={() => setMethod(null)} style={{ marginTop: 8 }}>
                Back to login methods
              </Button>
            </>
          )}
        </Card>
      </main>
    </div>
  );
}
