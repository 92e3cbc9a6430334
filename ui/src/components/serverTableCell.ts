// How the generic server table writes a cell: yes/no for booleans, local date and time for the
// columns the server types as dates (the server sends ISO text), the text itself otherwise.
const two = (n: number) => String(n).padStart(2, '0');

export function serverCellText(value: unknown, type?: string): string {
  if (typeof value === 'boolean') return value ? 'Yes' : 'No';
  if (value === null || value === undefined) return '';
  if ((type === 'date' || type === 'datetime') && typeof value === 'string') {
    const at = new Date(value);
    if (Number.isNaN(at.getTime())) return value;
    // A date without a time of day ("2026-12-15") stays a date.
    if (/^\d{4}-\d{2}-\d{2}$/.test(value)) return value;
    return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`;
  }
  return String(value);
}
