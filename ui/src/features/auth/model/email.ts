// The e-mail field's rule. The address is trimmed before the rule, as it is before it is sent: a
// space copied along with an address is no reason to refuse it.
const EMAIL =
  /^(([^<>()[\]\\.,;:\s@"]+(\.[^<>()[\]\\.,;:\s@"]+)*)|(".+"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}])|(([a-zA-Z\-0-9\u00A0-\uD7FF\uF900-\uFDCF\uFDF0-\uFFEF]+\.)+[a-zA-Z\u00A0-\uD7FF\uF900-\uFDCF\uFDF0-\uFFEF]{2,}))$/;

// The refusal text for a typed address, or null when it will do.
export function emailProblem(typed: string): string | null {
  const address = typed.trim();
  if (address === '') return 'Enter your registered email address.';
  if (!EMAIL.test(address)) return 'Enter a valid email address.';
  return null;
}
