// The form's rules and the page address of the format policy page.
export const STARTS_WITH_LETTER_OR_DIGIT = /^[A-Za-z0-9]/;

export const nameProblem = (value: string | undefined, message: string) =>
  value && !STARTS_WITH_LETTER_OR_DIGIT.test(value) ? message : null;

// The address parameters: the drawer is open while `action` is set; "edit" needs a uuid.
export type DrawerAddress = { kind: 'closed' } | { kind: 'add' } | { kind: 'edit'; uuid: string } | { kind: 'invalid' };

export function drawerAddress(action: string | null, uuid: string | null): DrawerAddress {
  if (action === null) return { kind: 'closed' };
  if (action === 'add') return { kind: 'add' };
  if (action === 'edit' && uuid) return { kind: 'edit', uuid };
  return { kind: 'invalid' };
}

// "{n} fiducials, {m} bubble grids", or "Not configured yet" without a template.
export function templateSummary(template: { fiducials: unknown[]; fields: unknown[] } | null): string {
  return template ? `${template.fiducials.length} fiducials, ${template.fields.length} bubble grids` : 'Not configured yet';
}
