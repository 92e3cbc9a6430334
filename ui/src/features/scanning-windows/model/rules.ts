// The form's rules for a scanning window.
export const STARTS_WITH_LETTER_OR_DIGIT = /^[A-Za-z0-9]/;

export const nameProblem = (value: string | undefined, message: string) =>
  value && !STARTS_WITH_LETTER_OR_DIGIT.test(value) ? message : null;

// Dates as "YYYY-MM-DD" compare as text. Equal dates fail both rules.
export const fromDateProblem = (from?: string, to?: string) =>
  from && to && !(from < to) ? 'From date must be before to date' : null;
export const toDateProblem = (from?: string, to?: string) =>
  from && to && !(to > from) ? 'To date must be after from date' : null;

// The address parameters: the drawer is open while `action` is set; "edit" needs a uuid.
export type DrawerAddress = { kind: 'closed' } | { kind: 'add' } | { kind: 'edit'; uuid: string } | { kind: 'invalid' };

export function drawerAddress(action: string | null, uuid: string | null): DrawerAddress {
  if (action === null) return { kind: 'closed' };
  if (action === 'add') return { kind: 'add' };
  if (action === 'edit' && uuid) return { kind: 'edit', uuid };
  return { kind: 'invalid' };
}
