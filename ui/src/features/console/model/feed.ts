// The scan feed in the middle panel: which rows, their titles and the page of 50.
import type { Copy } from './copyTypes';

export type FeedFilter = 'all' | 'review' | 'rejected';
export const PAGE_SIZE = 50;

export interface FeedInput {
  uncategorized: boolean;
  copies: Copy[];
  sessionCopies: Copy[];
  hasSession: boolean;
  now: Date;
}

const sameLocalDay = (iso: string, now: Date) => {
  const d = new Date(iso);
  return d.getFullYear() === now.getFullYear() && d.getMonth() === now.getMonth() && d.getDate() === now.getDate();
};

// Rows before the status filter.
export function feedRows(v: FeedInput): Copy[] {
  if (v.uncategorized) return v.copies.filter((c) => c.status !== 'uploaded');
  if (v.hasSession) return v.sessionCopies;
  return v.copies.filter((c) => sameLocalDay(c.scannedAt, v.now));
}

export const filterRows = (rows: Copy[], filter: FeedFilter) => (filter === 'all' ? rows : rows.filter((c) => c.status === filter));

export function feedTitle(v: Pick<FeedInput, 'uncategorized' | 'hasSession'>) {
  if (v.uncategorized) return { title: 'Uncategorized', caption: 'Needs review, failed or waiting to upload · newest first' };
  return { title: 'Scan feed', caption: v.hasSession ? 'This session · newest first · updates live' : "Today's copies on this computer" };
}

export function emptyFeedText(v: Pick<FeedInput, 'uncategorized' | 'hasSession'>, filter: FeedFilter) {
  if (filter !== 'all') return { title: 'Nothing here', text: 'No copies with this status in the feed.' };
  if (v.uncategorized) return { title: 'Nothing pending', text: 'Every copy scanned on this computer is uploaded.' };
  if (v.hasSession) {
    return {
      title: 'No copies scanned yet',
      text: 'Each copy appears here the moment it is read, newest at the top, with anything that went wrong spelled out.',
    };
  }
  return { title: 'Nothing scanned today', text: 'Copies scanned today show up here. Earlier days are in Full history.' };
}

export function pageOf<T>(rows: T[], page: number) {
  const pages = Math.max(1, Math.ceil(rows.length / PAGE_SIZE));
  const current = Math.min(Math.max(1, page), pages);
  const first = (current - 1) * PAGE_SIZE;
  const shown = rows.slice(first, first + PAGE_SIZE);
  const range = rows.length > PAGE_SIZE ? `${first + 1}–${first + shown.length} of ${rows.length}` : null;
  return { rows: shown, page: current, pages, range };
}

// Age of a copy in the detail panel, updated every second.
// Milliseconds from `now` until ageText's words for `iso` change; null when they never do again
// (an exact time of day).
export function ageChangesIn(iso: string, now: number): number | null {
  const at = Date.parse(iso);
  if (!Number.isFinite(at)) return null;
  const age = now - at;
  if (age < 5000) return 5000 - Math.max(0, age);
  if (age < 60_000) return 1000 - (age % 1000);
  if (age < 3_600_000) return 60_000 - (age % 60_000);
  return null;
}

export function ageText(iso: string, now: number): string {
  const at = Date.parse(iso);
  if (!Number.isFinite(at)) return '—';
  const seconds = Math.floor((now - at) / 1000);
  if (seconds < 5) return 'just now';
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const d = new Date(at);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
