// The page address: `view` and `stem`. The drawer views open over the base view (console or
// history, whichever was shown last); without an exam session the view is always the console.
import type { ConsoleView, DrawerView } from '../slots';

const VIEWS: ConsoleView[] = ['console', 'issues', 'duplicate', 'audit', 'history'];

export function readView(params: URLSearchParams): ConsoleView | null {
  const view = params.get('view');
  return VIEWS.includes(view as ConsoleView) ? (view as ConsoleView) : null;
}

export interface ResolvedView {
  base: 'console' | 'history';
  drawer: DrawerView | null;
  stem: string | null;
}

export function resolveView(view: ConsoleView | null, lastBase: 'console' | 'history', stem: string | null, hasFormat: boolean): ResolvedView {
  if (!hasFormat) return { base: 'console', drawer: null, stem: null };
  if (view === 'issues' || view === 'duplicate' || view === 'audit') return { base: lastBase, drawer: view, stem };
  return { base: view ?? 'console', drawer: null, stem };
}
