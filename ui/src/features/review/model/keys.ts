// Keys of the issues drawer. None of them types a character into a text box: Alt with a letter or
// an arrow, and Ctrl+Enter. `code` is compared for letters so that keyboard layouts which turn
// Alt+letter into another character still work.
export interface KeyBinding {
  code: string;
  alt?: boolean;
  ctrl?: boolean; // Ctrl, or Cmd on a Mac
  hint: string;
}

export const REVIEW_KEYS = {
  next: { code: 'ArrowDown', alt: true, hint: 'Next copy (Alt+↓)' },
  previous: { code: 'ArrowUp', alt: true, hint: 'Previous copy (Alt+↑)' },
  focusProblem: { code: 'KeyF', alt: true, hint: 'First problem column (Alt+F)' },
  accept: { code: 'Enter', ctrl: true, hint: 'Accept & next (Ctrl+Enter)' },
  reject: { code: 'KeyX', alt: true, hint: 'Reject sheet (Alt+X)' },
  reread: { code: 'KeyR', alt: true, hint: 'Re-read (Alt+R)' },
  jump: { code: 'KeyJ', alt: true, hint: 'Jump to problem (Alt+J)' },
} satisfies Record<string, KeyBinding>;

export function matchesKey(e: Pick<KeyboardEvent, 'code' | 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>, binding: KeyBinding): boolean {
  const code = e.code || e.key;
  const ctrl = e.ctrlKey || e.metaKey;
  return code === binding.code && e.altKey === Boolean(binding.alt) && ctrl === Boolean(binding.ctrl) && !e.shiftKey;
}

// Escape closes the drawer wherever the focus is (antd's drawer hears it only from inside), except
// while a question dialog is open or the key came from one: there Escape answers the dialog.
export function escapeClosesDrawer(e: Pick<KeyboardEvent, 'key' | 'defaultPrevented' | 'target'>, doc: Document = document): boolean {
  if (e.key !== 'Escape' || e.defaultPrevented) return false;
  const target = e.target as Element | null;
  if (target?.closest?.('.ant-modal-wrap')) return false;
  return ![...doc.querySelectorAll<HTMLElement>('.ant-modal-wrap')].some((wrap) => wrap.style.display !== 'none');
}
