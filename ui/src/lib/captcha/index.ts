import { config } from '@/lib/config';
import { TestCaptcha } from './TestCaptcha';
import { TurnstileCaptcha } from './TurnstileCaptcha';

export type { CaptchaHandle, CaptchaProps, CaptchaFailure } from './types';
export { useCaptcha } from './useCaptcha';

export const Captcha = config.captcha === 'turnstile' ? TurnstileCaptcha : TestCaptcha;
