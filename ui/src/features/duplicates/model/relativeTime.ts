// "3 minutes ago", "yesterday": the difference to now in the largest unit that fits, worded by the
// web view's relative-time formatting. None when the time is missing or not a date.
const STEPS: [limitSeconds: number, unit: Intl.RelativeTimeFormatUnit, seconds: number][] = [
  [60, 'second', 1],
  [3600, 'minute', 60],
  [86400, 'hour', 3600],
  [Infinity, 'day', 86400],
];

// Rounded halves away from zero, as everywhere in this program.
const roundAway = (v: number) => Math.sign(v) * Math.round(Math.abs(v));

export function relativeTime(iso: string | null | undefined, now: number, locale?: string): string | null {
  if (!iso) return null;
  const at = new Date(iso).getTime();
  if (Number.isNaN(at)) return null;
  const diff = (at - now) / 1000;
  const format = new Intl.RelativeTimeFormat(locale, { numeric: 'auto' });
  for (const [limit, unit, seconds] of STEPS) {
    if (Math.abs(diff) < limit) return format.format(roundAway(diff / seconds) || 0, unit);
  }
  return null;
}
