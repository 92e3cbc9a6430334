import { useQuery } from '@tanstack/react-query';
import { api } from '@/lib/api/client';

// An exam session: a format policy within a scanning window open to the user.
export interface ExamSession {
  uuid: string;
  scanning_window: { uuid?: string; name?: string; short_name: string };
  format_policy: {
    uuid: string;
    name: string;
    short_name: string;
    template: Record<string, unknown> | null;
    aggregation_field?: string | null;
  };
}

export const examSessionName = (s: ExamSession) => `${s.format_policy.name} — ${s.scanning_window.short_name}`;

export async function getExamSessions(): Promise<ExamSession[]> {
  const answer = await api().request<ExamSession[]>({ method: 'GET', path: '/v1/digital_evaluation/answer_sheet_scanning/format/list/', silent: true });
  return Array.isArray(answer.data) ? answer.data : [];
}

export const examSessionsQuery = {
  queryKey: ['getV1DigitalEvaluationAnswerSheetScanningFormatList'],
  queryFn: getExamSessions,
  staleTime: 60_000,
};

export const useExamSessions = () => useQuery(examSessionsQuery);
