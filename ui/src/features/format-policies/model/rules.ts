// The form's rules of a format policy and the template box's summary.
export const STARTS_WITH_LETTER_OR_DIGIT = /^[A-Za-z0-9]/;

export const nameProblem = (value: string | undefined, message: string) =>
  value && !STARTS_WITH_LETTER_OR_DIGIT.test(value) ? message : null;

// "{n} fiducials, {m} bubble grids", or "Not configured yet" without a template.
export function templateSummary(template: { fiducials: unknown[]; fields: unknown[] } | null): string {
  return template ? `${template.fiducials.length} fiducials, ${template.fields.length} bubble grids` : 'Not configured yet';
}
