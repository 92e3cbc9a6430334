// The scan history's list: filter, search, order, paging and the minute groups its rows fall in.
import type { Copy, CopyStatus } from '../../scan-engine';

export type HistoryFilter = 'all' | 'uploaded' | 'review' | 'rejected' | 'failed';

export const HISTORY_FILTERS: readonly { key: HistoryFilter; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'uploaded', label: 'Uploaded' },
  { key: 'review', label: 'Needs review' },
  { key: 'rejected', label: 'Rejected' },
  { key: 'failed', label: 'Upload failed' },
];

export const PAGE_SIZE = 50;

export interface HistoryQuery {
  filter: HistoryFilter;
  search: string;
  oldestFirst: boolean;
}

// Copies come newest first from the engine. A copy matches when the filter is `all` or its status,
// and the trimmed, lower-cased search is empty or found in the file name or in any field value.
export function historyRows(copies: readonly Copy[], query: HistoryQuery): Copy[] {
  const needle = query.search.trim().toLowerCase();
  const rows = copies.filter(
    (copy) => (query.filter === 'all' || copy.status === query.filter) && matchesSearch(copy, needle),
  );
  return query.oldestFirst ? rows.reverse() : rows;
}

// What a search looks in, lower-cased once per copy: the file name and the field values, each on
// its own line. Copies keep their identity while their record is unchanged, so a station with
// thousands of copies lower-cases them once rather than on every keystroke.
const searchTexts = new WeakMap<Copy, string>();

function searchText(copy: Copy): string {
  let text = searchTexts.get(copy);
  if (text === undefined) {
    const values = (copy.result?.fields ?? []).map((field) => String(field.value ?? ''));
    text = [copy.fileName, ...values].join('\n').toLowerCase();
    searchTexts.set(copy, text);
  }
  return text;
}

function matchesSearch(copy: Copy, needle: string): boolean {
  if (needle === '') return true;
  // A line break cannot be typed into the search box; a needle holding one would match across
  // two values, so it is looked for value by value.
  if (needle.includes('\n')) {
    return [copy.fileName, ...(copy.result?.fields ?? []).map((field) => String(field.value ?? ''))].some((value) => value.toLowerCase().includes(needle));
  }
  return searchText(copy).includes(needle);
}

// Chip counts: `all` counts every copy; statuses without a chip (queued, held, uploading) count
// under none of the others.
export function filterCounts(copies: readonly Copy[]): Record<HistoryFilter, number> {
  const counts: Record<HistoryFilter, number> = { all: copies.length, uploaded: 0, review: 0, rejected: 0, failed: 0 };
  for (const copy of copies) {
    const status: CopyStatus = copy.status;
    if (status === 'uploaded' || status === 'review' || status === 'rejected' || status === 'failed') counts[status] += 1;
  }
  return counts;
}

export interface MinuteGroup {
  minute: number; // whole minutes since the epoch; 0 for an invalid time
  valid: boolean;
  rows: Copy[]; // the group's rows on screen
  total: number; // the group's rows among all matching rows, also those not loaded yet
}

export function scannedAtMs(copy: Copy): number {
  return Date.parse(copy.scannedAt);
}

const minuteOf = (copy: Copy) => {
  const ms = scannedAtMs(copy);
  return Number.isFinite(ms) ? Math.floor(ms / 60000) : null;
};

// Walking the rows in the order shown, a row joins the previous group when its minute is the same.
// Only the first `shown` rows are on screen; a group cut by the page end still counts the rows of
// its minute that follow, so its heading tells how many copies that minute really holds.
export function minuteGroups(rows: readonly Copy[], shown = rows.length): MinuteGroup[] {
  const groups: MinuteGroup[] = [];
  for (let i = 0; i < rows.length; i++) {
    const copy = rows[i];
    const at = minuteOf(copy);
    const minute = at ?? 0;
    const last = groups[groups.length - 1];
    const same = last !== undefined && last.minute === minute && last.valid === (at !== null);
    if (i >= shown) {
      if (!same) break;
      last.total += 1;
    } else if (same) {
      last.rows.push(copy);
      last.total += 1;
    } else {
      groups.push({ minute, valid: at !== null, rows: [copy], total: 1 });
    }
  }
  return groups;
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n: number) => String(n).padStart(2, '0');

// "14:05", preceded by "3 Dec · " when the minute is not today; "—" for invalid times.
export function minuteGroupHeading(group: MinuteGroup, now: Date): string {
  if (!group.valid) return '—';
  const at = new Date(group.minute * 60000);
  const time = `${two(at.getHours())}:${two(at.getMinutes())}`;
  const today = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today ? time : `${at.getDate()} ${MONTHS[at.getMonth()]} · ${time}`;
}

export function copiesWord(n: number): string {
  return `${n} ${n === 1 ? 'copy' : 'copies'}`;
}
