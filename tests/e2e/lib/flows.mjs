// Steps the scenarios and the benchmarks share, written as a user would do them.
import assert from 'node:assert/strict';

export const SPLASH_TIMEOUT = 20000;
export const CONSOLE_PATH = '/assessment/digital-evaluation/answer-sheet-scanning/';
export const DEMO_PIN = '123456';

// The sign-in page, after the splash (`timeout`: a fresh station's first load can be slow).
export async function waitForSignIn(page, timeout = SPLASH_TIMEOUT) {
  await page.getByRole('button', { name: 'Continue with Email' }).waitFor({ timeout });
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

// A station just opened, signed out: waits for its sign-in page and signs the demo user in.
export async function signIn(page, { timeout = SPLASH_TIMEOUT } = {}) {
  await waitForSignIn(page, timeout);
  await signInByEmail(page);
}

// The lock screen: the user's card, then the PIN typed into its boxes; waits until the screen is gone.
export async function unlock(page, { pin = DEMO_PIN, timeout = 20000 } = {}) {
  await page.locator('.lock-card').click({ timeout });
  await page.locator('.lock-pin .ant-otp input').first().click();
  await page.keyboard.type(pin);
  await page.getByText('Welcome back').waitFor({ state: 'hidden' });
}

// The scanning console, which always opens behind the PIN, opened and unlocked.
export async function openConsole(page, { timeout } = {}) {
  await page.goto(new URL(CONSOLE_PATH, page.url()).href);
  await unlock(page, { timeout });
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
