import { useQuery } from '@tanstack/react-query';
import { queryName } from '@/lib/api/queryName';
import { EXAM_SESSIONS_PATH, fetchExamSessions, type ExamSession } from '@/features/scan-engine';

export type { ExamSession };

export const examSessionName = (s: ExamSession) => `${s.format_policy.name} — ${s.scanning_window.short_name}`;

// What tells exam sessions apart is mostly the window (the same paper is scanned in several), so
// the picker and the console's banner show the window first, then the paper.
export const examSessionParts = (s: ExamSession) => ({
  window: s.scanning_window.short_name,
  windowName: s.scanning_window.name && s.scanning_window.name !== s.scanning_window.short_name ? s.scanning_window.name : null,
  paper: s.format_policy.name,
});

export const useExamSessions = () =>
  useQuery({ queryKey: [queryName('GET', EXAM_SESSIONS_PATH)], queryFn: fetchExamSessions, staleTime: 60_000 });
