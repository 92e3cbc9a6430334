import { useEffect, useRef, useState, type RefObject } from 'react';
import { Avatar, Button, Card, Typography } from 'antd';
import type { OTPRef } from 'antd/es/input/OTP';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router';
import { setLockedUser } from '@/lib/auth-file';
import { patchUser, useAuth } from '@/lib/auth-state';
import { useOnline } from '@/lib/online';
import { signOut } from '@/features/auth';
import { SIGN_OUT_NOTES } from '@/lib/signOutNote';
import { postPinForgot, postPinUnlock } from '../api';
import { LOCK_CAUSE_TEXT, forgetLockCause, lockCause } from '../lockStation';
import { PinBoxes } from './PinBoxes';

export const wrongPinText = (n: number) => `Wrong PIN. ${n} ${n === 1 ? 'try' : 'tries'} left before you have to sign in again.`;

// Covers the whole app while the signed-in user is locked; the PIN is checked by the server.
// Everything outside the lock screen is inert while it shows, also dialogs and drawers that open
// later in their own containers under <body>.
function useInertOutside(screen: RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const marked = new Set<Element>();
    const mark = () => {
      for (const el of document.body.children) {
        if (screen.current && el.contains(screen.current)) continue;
        if (!el.hasAttribute('inert')) {
          el.setAttribute('inert', '');
          marked.add(el);
        }
      }
    };
    mark();
    const watcher = new MutationObserver(mark);
    watcher.observe(document.body, { childList: true });
    return () => {
      watcher.disconnect();
      for (const el of marked) el.removeAttribute('inert');
    };
  }, [screen]);
}

export function LockScreen() {
  const screen = useRef<HTMLDivElement>(null);
  useInertOutside(screen);
  const { data } = useAuth();
  const online = useOnline();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [entering, setEntering] = useState(false);
  const [pin, setPin] = useState('');
  const [checking, setChecking] = useState(false);
  const checkingRef = useRef(false);
  const [message, setMessage] = useState<string | null>(null);
  const otp = useRef<OTPRef>(null);
  const name = data?.display_name || data?.username || '';

  // The boxes take the digits at once: when they appear, and again once a PIN has been checked
  // (they are emptied and were disabled meanwhile, which drops the focus).
  const ready = entering && online && !checking;
  useEffect(() => {
    if (ready) otp.current?.focus();
  }, [ready]);

  const cause = lockCause();

  const leave = async (serverEnded: boolean, note: string | null = null) => {
    await signOut(queryClient, { serverEnded, note });
    navigate('/login', { replace: true });
  };

  // The server clears the forgotten PIN and ends the session; the sign-in page says so.
  const forgot = async () => {
    const cleared = await postPinForgot();
    await leave(cleared, cleared ? SIGN_OUT_NOTES.pinCleared : SIGN_OUT_NOTES.pinNotCleared);
  };

  const check = async (value: string) => {
    if (checkingRef.current || value.length !== 6) return;
    checkingRef.current = true;
    setChecking(true);
    setMessage(null);
    try {
      const answer = await postPinUnlock(value).catch(() => null);
      if (!answer) {
        setMessage("Couldn't check your PIN. Check the connection and try again.");
      } else if (answer.unlocked) {
        await setLockedUser(null).catch((error) => console.error('[lock] failed to clear locked_user:', error));
        forgetLockCause();
        patchUser({ locked: false });
      } else if (answer.signed_out) {
        await leave(true, SIGN_OUT_NOTES.tooManyPins);
      } else {
        setMessage(wrongPinText(answer.attempts_left));
      }
    } finally {
      setPin('');
      checkingRef.current = false;
      setChecking(false);
    }
  };

  return (
    <div ref={screen} className="lock-screen" role="dialog" aria-modal="true" aria-label="Station locked">
      <div className="lock-panel">
        <Typography.Title level={2}>Welcome back</Typography.Title>
        <Typography.Paragraph>{LOCK_CAUSE_TEXT[cause]}</Typography.Paragraph>
        <Card hoverable className="lock-card" onClick={() => setEntering(true)}>
          <Card.Meta
            avatar={<Avatar src={data?.profile_image?.url}>{name.charAt(0).toUpperCase()}</Avatar>}
            title={name}
            description={
              <>
                <div>{data?.email || data?.username}</div>
                <div>Last used</div>
              </>
            }
          />
        </Card>
        {entering && (
          <div className="lock-pin">
            <Typography.Text>Enter your 6-digit PIN</Typography.Text>
            <PinBoxes
              ref={otp}
              value={pin}
              disabled={!online || checking}
              aria-label="PIN"
              onChange={(value) => {
                setPin(value);
                void check(value);
              }}
            />
            {checking && <Typography.Text>Checking…</Typography.Text>}
            {!online && <Typography.Text type="warning">No connection. Your PIN can be checked once you're back online.</Typography.Text>}
            {message && <Typography.Text type="danger">{message}</Typography.Text>}
          </div>
        )}
        <Button type="link" onClick={() => void forgot()}>
          Forgot PIN? Sign in again
        </Button>
        <Typography.Text type="secondary">or</Typography.Text>
        <Button type="link" onClick={() => void leave(false)}>
          Sign in with another profile
        </Button>
      </div>
    </div>
  );
}
