// Keys of the audit view: typing is the work, so Enter goes to the next field and compares after
// the last; the verdict after a disagreement has keys of its own, none of which types a digit.
export interface AuditKey {
  code: string;
  alt?: boolean;
  ctrl?: boolean;
  hint: string;
}

export const AUDIT_KEYS = {
  compare: { code: 'Enter', ctrl: true, hint: 'Compare (Enter on the last field, or Ctrl+Enter)' },
  machine: { code: 'KeyM', alt: true, hint: 'The machine misread it (Alt+M)' },
  mine: { code: 'KeyK', alt: true, hint: 'I mistyped it (Alt+K)' },
  again: { code: 'KeyT', alt: true, hint: 'Type it again (Alt+T)' },
} satisfies Record<string, AuditKey>;

export function isKey(e: Pick<KeyboardEvent, 'code' | 'key' | 'altKey' | 'ctrlKey' | 'metaKey' | 'shiftKey'>, key: AuditKey): boolean {
  return (e.code || e.key) === key.code && e.altKey === Boolean(key.alt) && (e.ctrlKey || e.metaKey) === Boolean(key.ctrl) && !e.shiftKey;
}
