// Steps several scenarios share, written as a user would do them.
import assert from 'node:assert/strict';

export const SPLASH_TIMEOUT = 20000;

export async function waitForSignIn(page) {
  await page.getByRole('button', { name: 'Continue with Email' }).waitFor({ timeout: SPLASH_TIMEOUT });
}

export async function captchaReady(page) {
  await page.getByText('Test captcha: verified').waitFor();
}

export async function typeOtp(page, code) {
  const boxes = page.getByRole('form', { name: 'Sign in with email' }).locator('.ant-otp input');
  await boxes.first().click();
  await page.keyboard.type(code);
}

export async function notice(page, text) {
  await page.locator('.ant-notification-notice').filter({ hasText: text }).first().waitFor();
}

export async function signInByEmail(page, email = 'demo@lumora.test') {
  await page.getByRole('button', { name: 'Continue with Email' }).click();
  await page.getByRole('textbox', { name: 'Email' }).fill(email);
  await captchaReady(page);
  await page.getByRole('button', { name: 'Send OTP on Email' }).click();
  await page.getByText('A 6-digit OTP was sent to your email. It expires in').waitFor();
  await captchaReady(page);
  await typeOtp(page, '123456');
  await page.getByRole('button', { name: 'Verify OTP' }).click();
  await page.getByText('Signed in as demo').waitFor();
  assert.match(page.url(), /\/home$/);
}

// Polls a check until it passes (files the host saves a moment after the click).
export async function eventually(check, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      return await check();
    } catch (error) {
      if (Date.now() > until) throw error;
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

// Waits until every notice has timed out (3 s each), so none covers the form.
// Notices pause while the pointer is over them, so the pointer moves aside first.
export async function noticesGone(page) {
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => document.querySelectorAll('.ant-notification-notice').length === 0, null, { timeout: 15000 });
}
