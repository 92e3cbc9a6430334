// The station from the splash to the scanning windows page, as an operator uses it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { SERVER_PORT, startStack } from '../lib/stack.mjs';
import { listen } from '../../../devserver/src/server.mjs';
import { captchaReady, eventually, notice, noticesGone, signIn, SPLASH_TIMEOUT, typeOtp, waitForSignIn } from '../lib/flows.mjs';

let stack;
before(async () => {
  stack = await startStack();
  console.log(`e2e: host ${stack.host.name}`);
});
after(async () => stack?.stop());

describe('sign-in', { concurrency: false }, () => {
  test('a server that accepts the session request and never answers: start-up goes on signed out', async () => {
    stack.server.app.faults.add({ method: 'GET', path: '/v1/core/auth/', stall: true });
    const page = await stack.open();
    const opened = Date.now();
    await page.getByText('Restoring session').waitFor();
    // The session request's time limit (10 s) ends the wait; the splash then leaves as usual.
    await waitForSignIn(page);
    const waited = Date.now() - opened;
    console.log(`e2e: stalled session restore ended on the sign-in page after ${waited} ms`);
    assert.match(page.url(), /\/login$/);
    stack.server.app.faults.clear();
  });

  test('splash, then the sign-in page, within the splash budget', async () => {
    const page = await stack.open();
    const opened = Date.now();
    await page.getByTestId('splash-status').waitFor();
    await stack.screenshot('splash');
    await waitForSignIn(page);
    console.log(`e2e: window open to sign-in page ${Date.now() - opened} ms (host ${stack.host.name})`);
    assert.match(page.url(), /\/login$/);
    await stack.screenshot('signin-methods');
  });

  test('e-mail code: three wrong codes end the code session; the fourth try needs a new code', async () => {
    const page = stack.page;
    await page.getByRole('button', { name: 'Continue with Email' }).click();
    await stack.screenshot('signin-email');
    await page.getByRole('textbox', { name: 'Email' }).fill('demo@lumora.test');
    await captchaReady(page);
    await page.getByRole('button', { name: 'Send OTP on Email' }).click();
    await page.getByText('A 6-digit OTP was sent to your email. It expires in').waitFor();
    await stack.screenshot('signin-email-code');
    for (let attempt = 1; attempt <= 3; attempt++) {
      await captchaReady(page);
      await typeOtp(page, '000000');
      await page.getByRole('button', { name: 'Verify OTP' }).click();
      if (attempt < 3) {
        await notice(page, 'Invalid OTP.');
        // The code is emptied for the next try.
        await page.waitForFunction(() => [...document.querySelectorAll('.ant-otp input')].every((i) => i.value === ''));
      }
    }
    await notice(page, 'Too many failed OTP attempts. Please try again.');
    await page.getByRole('button', { name: 'Send OTP on Email' }).waitFor();
    assert.equal(await page.locator('.ant-otp').count(), 0);
  });

  test('e-mail code: a code session expires after five minutes', async () => {
    const page = stack.page;
    await captchaReady(page);
    await noticesGone(page); // the clock below freezes notices that are still showing
    await page.clock.install();
    await page.getByRole('button', { name: 'Send OTP on Email' }).click();
    await page.getByText('A 6-digit OTP was sent to your email. It expires in').waitFor();
    await page.clock.fastForward(300000);
    await notice(page, 'OTP session expired. Please try again.');
    await page.getByRole('button', { name: 'Send OTP on Email' }).waitFor();
  });

  test('e-mail code: the right code signs in and lands on the home page', async () => {
    const page = await stack.open(); // a fresh window with real timers
    await signIn(page);
    await eventually(() => assert.ok(stack.readStore('auth.json').session_cookie?.startsWith('sessionid=')));
  });

  test('sign-out clears the stored session and shows the sign-in page', async () => {
    const page = stack.page;
    await page.getByRole('button', { name: 'User menu' }).click();
    await page.getByRole('menuitem', { name: 'Sign out' }).click();
    await waitForSignIn(page);
    assert.match(page.url(), /\/login$/);
    await eventually(() => assert.equal(stack.readStore('auth.json').session_cookie, undefined));
    assert.ok(Number(await page.evaluate(() => localStorage.getItem('logout'))) > 0);
  });

  test('WhatsApp form: phone rules and texts', async () => {
    const page = stack.page;
    await page.getByRole('button', { name: 'Continue with WhatsApp' }).click();
    await page.getByRole('textbox', { name: 'Mobile Number' }).fill('98765');
    await captchaReady(page);
    await page.getByRole('button', { name: 'Send OTP on WhatsApp' }).click();
    await page.getByText('Phone number length is not valid').waitFor();
    await stack.screenshot('signin-whatsapp');
    await page.getByRole('button', { name: 'Back to login methods' }).click();
  });

  test('server refusals and an unreachable server show their notices; the form keeps its values', async () => {
    const page = stack.page;
    const control = (path, body) =>
      fetch(`http://127.0.0.1:${stack.server.port}/__control/${path}`, { method: 'POST', body: JSON.stringify(body) });
    await page.getByRole('button', { name: 'Continue with Email' }).click();
    await page.getByRole('textbox', { name: 'Email' }).fill('demo@lumora.test');
    const send = async () => {
      await page.mouse.move(5, 5); // notices expand over the form while the pointer is on them
      await captchaReady(page);
      await page.getByRole('button', { name: 'Send OTP on Email' }).click();
    };
    await control('faults', { method: 'POST', path: '/v1/core/auth/email_login/', status: 500 });
    await send();
    await notice(page, 'Something went wrong');
    await noticesGone(page);
    await control('settings', { captcha: 'reject' });
    await send();
    await notice(page, 'Captcha verification failed. Please try again.');
    await noticesGone(page);
    await control('settings', { captcha: 'accept' });

    // The stand-in goes away: one "Could not reach the server" notice at a time.
    await stack.server.close();
    try {
      await send();
      await notice(page, 'Could not reach the server. Check your connection.');
      await send();
      await page.waitForTimeout(500);
      assert.equal(await page.locator('.ant-notification-notice').filter({ hasText: 'Could not reach the server' }).count(), 1);
    } finally {
      stack.server = await listen({ port: SERVER_PORT });
    }
    await noticesGone(page);
    assert.equal(await page.getByRole('textbox', { name: 'Email' }).inputValue(), 'demo@lumora.test');
    await send();
    await page.getByText('A 6-digit OTP was sent to your email. It expires in').waitFor();
    await page.getByRole('button', { name: 'Back to login methods' }).click();
  });

  test('pairing code confirmed on the web app signs in', async () => {
    const page = stack.page;
    await page.getByRole('button', { name: 'Continue with QR Code' }).click();
    await page.getByText('Scan this code or enter it under Active Sessions → Add Device on the web app.').waitFor();
    const code = (await page.getByTestId('pairing-code').innerText()).trim();
    await stack.screenshot('signin-qr');
    const confirm = await fetch(`http://127.0.0.1:${stack.server.port}/__control/pairing/confirm`, {
      method: 'POST',
      body: JSON.stringify({ code }),
    });
    assert.equal(confirm.status, 200);
    await page.getByText('Signed in as demo').waitFor({ timeout: 10000 });
  });
});

describe('signed in', { concurrency: false }, () => {
  test('the theme chosen survives a restart', async () => {
    const page = stack.page;
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: 'Dark' }).click();
    assert.equal(await page.evaluate(() => document.documentElement.className), 'dark');
    await eventually(() => assert.equal(stack.readStore('theme.json').theme, 'dark'));
    const again = await stack.restart();
    await again.getByTestId('splash-status').waitFor();
    // The stored theme paints the splash itself.
    await again.waitForFunction(() => document.documentElement.className === 'dark' && document.querySelector('.splash'));
    await stack.screenshot('splash-dark');
    await again.getByText('Signed in as demo').waitFor({ timeout: SPLASH_TIMEOUT });
    await again.getByRole('button', { name: 'Settings' }).click();
    await again.getByRole('button', { name: 'Light' }).click();
    await eventually(() => assert.equal(stack.readStore('theme.json').theme, 'light'));
  });

  test('a station locked when it closed is locked again at start', async () => {
    await stack.context.close();
    stack.context = null;
    stack.writeStore('auth.json', { ...stack.readStore('auth.json'), locked_user: 'demo' });
    const page = await stack.restart();
    await page.getByText('Welcome back').waitFor({ timeout: SPLASH_TIMEOUT });
    const state = await (await fetch(`http://127.0.0.1:${stack.server.port}/__control/state`)).json();
    assert.equal(state.data.lockedSessions, 1);
    await stack.screenshot('lock-screen');
    await page.getByText('Last used').click();
    await page.locator('.lock-pin .ant-otp input').first().click();
    await page.keyboard.type('123456');
    await page.getByText('Welcome back').waitFor({ state: 'detached' });
    await eventually(() => assert.equal(stack.readStore('auth.json').locked_user, undefined));
  });

  test('offline: pages give way to "No internet connection" and come back', async () => {
    const page = stack.page;
    await stack.context.setOffline(true);
    await page.getByText('No internet connection').waitFor();
    await stack.screenshot('offline-frame');
    await stack.context.setOffline(false);
    await page.getByText('Signed in as demo').waitFor();
  });

  test('scanning windows: table from the server, drawer rules, create', async () => {
    const page = stack.page;
    await page.getByRole('menuitem', { name: 'Assessment' }).click();
    await page.getByRole('menuitem', { name: 'Scanning Windows' }).click();
    await page.getByRole('cell', { name: 'December Examinations 2026', exact: true }).waitFor();
    await stack.screenshot('scanning-windows');

    await page.getByRole('button', { name: 'Create' }).first().click();
    await page.getByText('Answer sheet scanning windows configure the active date range').waitFor();
    const drawer = page.locator('.ant-drawer');
    await drawer.getByLabel('Name', { exact: true }).fill(' Leading space');
    await drawer.getByLabel('Short Name').fill('SUP27');
    await drawer.getByLabel('From Date').fill('2027-01-10');
    await drawer.getByLabel('From Date').press('Enter');
    await drawer.getByLabel('To Date').fill('2027-01-10');
    await drawer.getByLabel('To Date').press('Enter');
    await drawer.getByRole('button', { name: 'Create' }).click();
    await drawer.getByText('Enter a valid name').waitFor();
    await drawer.getByText('Select at least one format policy').waitFor();
    await drawer.getByText('From date must be before to date').waitFor();
    await drawer.getByText('To date must be after from date').waitFor();
    await stack.screenshot('scanning-window-drawer');

    await drawer.getByLabel('Name', { exact: true }).fill('2027 Supplementary');
    await drawer.getByLabel('To Date').fill('2027-01-20');
    await drawer.getByLabel('To Date').press('Enter');
    await drawer.getByRole('combobox', { name: 'Format Policies' }).click();
    await page.locator('.ant-select-item-option').filter({ hasText: 'Semester End Answer Sheet' }).click();
    await page.keyboard.press('Escape');
    await drawer.getByRole('button', { name: 'Create' }).click();
    await notice(page, 'Answer sheet scanning window created successfully');
    await page.getByRole('cell', { name: '2027 Supplementary', exact: true }).waitFor();
    assert.doesNotMatch(page.url(), /action=/);

    // Editing loads the saved window into the form; Update sends it back.
    await page.getByRole('button', { name: 'Edit 2027 Supplementary' }).click();
    await page.waitForURL(/action=edit&uuid=/);
    await eventually(async () => assert.equal(await drawer.getByLabel('Name', { exact: true }).inputValue(), '2027 Supplementary'));
    assert.equal(await drawer.getByLabel('To Date').inputValue(), '2027-01-20');
    await drawer.getByText('Semester End Answer Sheet').waitFor();
    await drawer.getByLabel('Description').fill('Supplementary examinations');
    await drawer.getByRole('button', { name: 'Update' }).click();
    await notice(page, 'Answer sheet scanning window updated successfully');
    await page.waitForURL((url) => !url.search.includes('action='));
  });
});
