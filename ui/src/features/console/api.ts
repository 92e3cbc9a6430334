import { useQuery } from '@tanstack/react-query';
import { queryName } from '@/lib/api/queryName';
import { EXAM_SESSIONS_PATH, fetchExamSessions, type ExamSession } from '@/features/scan-engine';

export type { ExamSession };

export const examSessionName = (s: ExamSession) => `${s.format_policy.name} — ${s.scanning_window.short_name}`;

export const useExamSessions = () =>
  useQuery({ queryKey: [queryName('GET', EXAM_SESSIONS_PATH)], queryFn: fetchExamSessions, staleTime: 60_000 });
