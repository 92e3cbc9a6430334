// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { escapeClosesDrawer } from './keys';

afterEach(() => {
  document.body.innerHTML = '';
});

// The page around the key: the drawer, and a question dialog open or closed.
test.each([
  ['Escape with the focus on the page', 'Escape', 'body', '', true],
  ['Escape from inside the drawer', 'Escape', '.issues-drawer input', '', true],
  ['another key', 'Enter', 'body', '', false],
  ['Escape from a question dialog', 'Escape', '.ant-modal-wrap button', 'block', false],
  ['Escape on the page while a question dialog is open', 'Escape', 'body', 'block', false],
  ['Escape on the page after the dialog closed', 'Escape', 'body', 'none', true],
  ['Escape already taken by a control', 'Escape', 'body', '', false, true],
])('%s', (_name, key, targetSelector, dialogDisplay, closes, taken = false) => {
  document.body.innerHTML = `<div class="issues-drawer"><input></div>${
    dialogDisplay ? `<div class="ant-modal-wrap" style="display: ${dialogDisplay}"><button>Keep</button></div>` : ''
  }`;
  const target = targetSelector === 'body' ? document.body : document.querySelector(targetSelector);
  expect(escapeClosesDrawer({ key, target, defaultPrevented: taken })).toBe(closes);
});
