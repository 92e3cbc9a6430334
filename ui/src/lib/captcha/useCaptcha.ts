import { useCallback, useRef, useState } from 'react';
import type { CaptchaHandle } from './types';

export const CAPTCHA_WAIT_MS = 30000;
export const CAPTCHA_POLL_MS = 100;

// Holds the captcha's current answer for a form: the token, a reset, and a wait for an answer
// (asked every 100 ms, up to 30000 ms) for flows that start by themselves.
export function useCaptcha() {
  const ref = useRef<CaptchaHandle>(null);
  const tokenRef = useRef<string | null>(null);
  const [token, setTokenState] = useState<string | null>(null);

  const setToken = useCallback((t: string | null) => {
    tokenRef.current = t;
    setTokenState(t);
  }, []);

  const reset = useCallback(() => {
    tokenRef.current = null;
    setTokenState(null);
    ref.current?.reset();
  }, []);

  const waitForToken = useCallback(
    (timeoutMs = CAPTCHA_WAIT_MS) =>
      new Promise<string | null>((resolve) => {
        const started = Date.now();
        const tick = () => {
          if (tokenRef.current) return resolve(tokenRef.current);
          if (Date.now() - started >= timeoutMs) return resolve(null);
          setTimeout(tick, CAPTCHA_POLL_MS);
        };
        tick();
      }),
    [],
  );

  return { ref, token, setToken, reset, waitForToken, current: () => tokenRef.current };
}
