import { forwardRef, useCallback, useEffect, useImperativeHandle, useRef, useState } from 'react';
import type { CaptchaHandle, CaptchaProps } from './types';

// Answers a moment after it shows (and after each reset), like a widget that checks silently.
export const TEST_CAPTCHA_DELAY_MS = 300;

export const TestCaptcha = forwardRef<CaptchaHandle, CaptchaProps>(function TestCaptcha({ onToken }, ref) {
  const [round, setRound] = useState(0);
  const [solved, setSolved] = useState(false);
  const onTokenRef = useRef(onToken);
  onTokenRef.current = onToken;

  useEffect(() => {
    setSolved(false);
    const timer = setTimeout(() => {
      setSolved(true);
      onTokenRef.current(`test-captcha-token-${round}`);
    }, TEST_CAPTCHA_DELAY_MS);
    return () => clearTimeout(timer);
  }, [round]);

  const reset = useCallback(() => {
    onTokenRef.current(null);
    setRound((r) => r + 1);
  }, []);
  useImperativeHandle(ref, () => ({ reset }), [reset]);

  return (
    <div className="test-captcha" data-testid="test-captcha" aria-live="polite">
      {solved ? 'Test captcha: verified' : 'Test captcha: checking…'}
    </div>
  );
});
