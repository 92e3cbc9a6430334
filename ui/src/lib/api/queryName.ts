// Stable query identifiers from a request: method and path in camel case, identifiers left out
// ("POST /v1/digital_evaluation/answer_sheet_scanning_window/list/" →
// "postV1DigitalEvaluationAnswerSheetScanningWindowList"). Other screens refresh queries by them.
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function queryName(method: string, path: string): string {
  const words = path
    .split('/')
    .filter((s) => s !== '' && !UUID.test(s) && !s.startsWith('{'))
    .flatMap((s) => s.split('_'));
  return method.toLowerCase() + words.map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join('');
}
