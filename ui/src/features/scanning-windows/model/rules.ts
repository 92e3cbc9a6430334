// The form's rules for a scanning window.
export const STARTS_WITH_LETTER_OR_DIGIT = /^[A-Za-z0-9]/;

export const nameProblem = (value: string | undefined, message: string) =>
  value && !STARTS_WITH_LETTER_OR_DIGIT.test(value) ? message : null;

// Dates as "YYYY-MM-DD" compare as text. Equal dates fail both rules.
export const fromDateProblem = (from?: string, to?: string) =>
  from && to && !(from < to) ? 'From date must be before to date' : null;
export const toDateProblem = (from?: string, to?: string) =>
  from && to && !(to > from) ? 'To date must be after from date' : null;
