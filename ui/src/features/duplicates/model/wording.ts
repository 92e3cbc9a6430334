// The comparison's own texts that depend on the lookup.
import type { MatchRow } from './requests';

export interface StatusBox {
  kind: 'success' | 'warning';
  text: string;
}

export function statusBox(opts: { finished: boolean; matches: number; duplicateCount: number; when: string | null }): StatusBox {
  if (opts.finished && opts.matches === 0) {
    return { kind: 'success', text: 'No uploaded copy has these IDs any more. Accept this scan (it moves to the Upload queue), or discard it.' };
  }
  const b = Math.max(opts.matches, opts.duplicateCount);
  if (b > 1) {
    return { kind: 'warning', text: `${b} uploaded copies share these IDs. Compare them with this scan before deciding; nothing was sent yet.` };
  }
  return { kind: 'warning', text: opts.when ? `Same IDs as a copy uploaded ${opts.when}. Nothing was sent yet.` : 'Same IDs as a copy uploaded. Nothing was sent yet.' };
}

const joinPresent = (parts: (string | null | undefined)[], sep: string) => parts.filter((p) => p && p.trim() !== '').join(sep);

// "Name · CODE · Department"; "—" without a display name.
export function scannedByText(match: MatchRow | null | undefined): string {
  const by = match?.scanned_by;
  if (!by?.user_display_name) return '—';
  return joinPresent([by.user_display_name, by.code, by.department_label], ' · ');
}

export function pagerText(index: number, total: number, match: MatchRow, when: string | null): string {
  const about = joinPresent([match.scanned_by?.user_display_name, when], ' · ');
  return `Uploaded copy ${index + 1} of ${total}${about ? ` · ${about}` : ''}`;
}

export function removeQuestion(name: string, onlyMatch: boolean): string {
  return onlyMatch
    ? `${name} is taken out of evaluation, and this scan moves to the Upload queue in its place.`
    : `${name} is taken out of evaluation.`;
}

// Both sides word times alike: local date and time, medium style. A server time that is not a
// date is shown as the server gave it; none gives "—".
export function localDateTime(time: string | null | undefined): string {
  if (!time) return '—';
  const d = new Date(time);
  return Number.isNaN(d.getTime()) ? time : d.toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'medium' });
}

// Who scanned this copy, as the uploaded side names people: the signed-in user's display name
// when they scanned it (the record keeps the user name), else the name the record keeps.
export function scanSideScannedBy(scannedBy: string | null | undefined, user: { username?: string; display_name?: string } | null | undefined): string {
  if (!scannedBy) return '—';
  if (user?.username === scannedBy && user.display_name) return user.display_name;
  return scannedBy;
}
