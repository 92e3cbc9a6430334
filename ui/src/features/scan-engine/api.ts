// The server requests of the scanning console: the exam sessions open to the user, the uploaded
// count and the blank page. All silent (background calls of the console show no notices).
import { api, FILE_DOWNLOAD_TIMEOUT_MS } from '@/lib/api/client';
import type { ExamSession } from './types';

export const EXAM_SESSIONS_PATH = '/v1/digital_evaluation/answer_sheet_scanning/format/list/';
export const uploadedCountPath = (formatUuid: string) =>
  `/v1/digital_evaluation/scanned_answer_sheet/by_format/${formatUuid}/count/`;
export const blankPagePath = (policyUuid: string) =>
  `/v1/digital_evaluation/answer_sheet_format_policy/${policyUuid}/blank_page/`;

// Query identifiers (lib/api/queryName) of the server counts the console shows; refreshed after
// uploads finish.
export const SERVER_COUNT_QUERIES = [
  'getV1DigitalEvaluationScannedAnswerSheetByFormatCount',
  'getV1DigitalEvaluationScannedAnswerSheetByFormatGrouped',
  'postV1DigitalEvaluationScannedAnswerSheetByFormatList',
] as const;

export async function fetchExamSessions(): Promise<ExamSession[]> {
  const answer = await api().request<ExamSession[] | { rows?: ExamSession[] } | null>({ method: 'GET', path: EXAM_SESSIONS_PATH, silent: true });
  const data = answer.data;
  if (Array.isArray(data)) return data;
  return data?.rows ?? [];
}

export async function fetchUploadedCount(formatUuid: string): Promise<number> {
  const answer = await api().request<{ count?: number } | null>({ method: 'GET', path: uploadedCountPath(formatUuid), silent: true });
  const count = answer.data?.count;
  if (typeof count !== 'number') throw new Error('the uploaded count came back without a number');
  return count;
}

export async function fetchBlankPage(policyUuid: string): Promise<Uint8Array> {
  const answer = await api().request({ method: 'GET', path: blankPagePath(policyUuid), silent: true, timeoutMs: FILE_DOWNLOAD_TIMEOUT_MS });
  return answer.bytes;
}
