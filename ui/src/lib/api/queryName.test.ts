import { expect, test } from 'vitest';
import { queryName } from './queryName';

test.each([
  ['GET', '/v1/core/auth/', 'getV1CoreAuth'],
  ['POST', '/v1/digital_evaluation/answer_sheet_scanning_window/list/', 'postV1DigitalEvaluationAnswerSheetScanningWindowList'],
  ['GET', '/v1/digital_evaluation/scanned_answer_sheet/by_format/{identifier}/count/', 'getV1DigitalEvaluationScannedAnswerSheetByFormatCount'],
  ['GET', '/v1/digital_evaluation/scanned_answer_sheet/by_format/d0000000-0000-4000-8000-000000000001/grouped/', 'getV1DigitalEvaluationScannedAnswerSheetByFormatGrouped'],
])('%s %s is %s', (method, path, name) => {
  expect(queryName(method, path)).toBe(name);
});
