import type { Notices } from '@/lib/notices';

// Notices that record what would show; close() plays a notice's timing out.
export function recordingNotices() {
  const shown: { kind: 'success' | 'error' | 'loading'; text: string; close: () => void }[] = [];
  const notices: Notices = {
    success: (text) => void shown.push({ kind: 'success', text, close: () => {} }),
    error: (text, onClose) => void shown.push({ kind: 'error', text, close: () => onClose?.() }),
    loading: (text) => {
      shown.push({ kind: 'loading', text, close: () => {} });
      return () => {};
    },
    dismissAll: () => {},
  };
  return { notices, shown, texts: () => shown.map((s) => s.text) };
}
