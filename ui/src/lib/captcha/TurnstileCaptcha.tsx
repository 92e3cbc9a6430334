import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import { config } from '@/lib/config';
import type { CaptchaHandle, CaptchaProps } from './types';

interface TurnstileApi {
  render(el: HTMLElement, options: Record<string, unknown>): string;
  reset(id: string): void;
  remove(id: string): void;
}
declare global {
  interface Window {
    turnstile?: TurnstileApi;
  }
}

const SCRIPT = 'https://challenges.cloudflare.com/turnstile/v0/api.js?render=explicit';
let loading: Promise<TurnstileApi> | null = null;

function loadTurnstile(): Promise<TurnstileApi> {
  if (window.turnstile) return Promise.resolve(window.turnstile);
  loading ??= new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = SCRIPT;
    script.async = true;
    script.onload = () => (window.turnstile ? resolve(window.turnstile) : reject(new Error('turnstile missing')));
    script.onerror = () => reject(new Error('turnstile failed to load'));
    document.head.appendChild(script);
  });
  return loading;
}

export const TurnstileCaptcha = forwardRef<CaptchaHandle, CaptchaProps>(function TurnstileCaptcha(
  { onToken, onFailure },
  ref,
) {
  const box = useRef<HTMLDivElement>(null);
  const widget = useRef<{ api: TurnstileApi; id: string } | null>(null);
  const handlers = useRef({ onToken, onFailure });
  handlers.current = { onToken, onFailure };

  useImperativeHandle(ref, () => ({
    reset() {
      handlers.current.onToken(null);
      if (widget.current) widget.current.api.reset(widget.current.id);
    },
  }));

  useEffect(() => {
    let cancelled = false;
    loadTurnstile()
      .then((api) => {
        if (cancelled || !box.current) return;
        const id = api.render(box.current, {
          sitekey: config.turnstileSiteKey,
          size: 'flexible',
          theme: 'light',
          language: 'en',
          'refresh-expired': 'auto',
          callback: (token: string) => handlers.current.onToken(token),
          'error-callback': () => handlers.current.onFailure('failed'),
          'timeout-callback': () => handlers.current.onFailure('timeout'),
          // An expired answer is dropped silently; the widget refreshes itself.
          'expired-callback': () => handlers.current.onToken(null),
        });
        widget.current = { api, id };
      })
      .catch(() => handlers.current.onFailure('failed'));
    return () => {
      cancelled = true;
      if (widget.current) widget.current.api.remove(widget.current.id);
      widget.current = null;
    };
  }, []);

  return <div ref={box} className="turnstile-captcha" />;
});
