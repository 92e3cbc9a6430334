// The captcha behind an interface: production builds render Cloudflare Turnstile with the
// configured site key, the demo and test builds a test captcha that answers by itself.
export type CaptchaFailure = 'failed' | 'timeout';

export interface CaptchaHandle {
  reset(): void;
}

export interface CaptchaProps {
  onToken(token: string | null): void;
  onFailure(kind: CaptchaFailure): void;
}
