// How the station words a copy: status pills, field labels, column problems, the review and reject
// reasons, the "what happened" line and the checks. Shared by the feed, the detail panel, the
// drawer and the history.
import type { ColumnReading, Copy, CopyStatus, FieldReading, TemplateField, TemplateLike } from './copyTypes';

export const STATUS_PILL: Record<CopyStatus, { label: string; color: string; drawerTitle: string }> = {
  queued: { label: 'Queued', color: 'default', drawerTitle: 'Waiting to upload' },
  held: { label: 'Saved locally', color: 'purple', drawerTitle: 'Waiting for connection' },
  uploading: { label: 'Uploading', color: 'processing', drawerTitle: 'Uploading' },
  uploaded: { label: 'Uploaded', color: 'green', drawerTitle: 'Uploaded' },
  review: { label: 'Needs review', color: 'gold', drawerTitle: 'Needs review' },
  rejected: { label: 'Rejected', color: 'red', drawerTitle: 'Rejected' },
  failed: { label: 'Upload failed', color: 'red', drawerTitle: 'Upload failed' },
};

const SYSTEM_LABELS: Record<string, string> = {
  question_paper_id: 'Question Paper ID',
  roll_number_enrollment_number: 'Roll / Enrollment No.',
  roll_number: 'Roll Number',
  enrollment_number: 'Enrollment Number',
};

// Label of a field by its id: the system label's text; else the id the designer gave the field,
// made readable ("booklet_number" → "Booklet number"), so that a grid without a system label is
// not a bare "Field 2" on every screen; "Field {n}" by template position only for an id that says
// nothing. A field the template lacks is named by its id.
export function fieldLabel(template: TemplateLike | null | undefined, fieldId: string): string {
  const fields = template?.fields ?? [];
  const index = fields.findIndex((f) => f.id === fieldId);
  if (index < 0) return fieldId;
  const system = fields[index].system_label;
  if (system && SYSTEM_LABELS[system]) return SYSTEM_LABELS[system];
  return readableId(fieldId) ?? `Field ${index + 1}`;
}

// "booklet_number" → "Booklet number"; none for an empty id or one of digits and separators only.
export function readableId(id: string): string | null {
  const words = id.replace(/[_\-.]+/g, ' ').replace(/\s+/g, ' ').trim();
  if (!/[A-Za-z]/.test(words)) return null;
  return words.charAt(0).toUpperCase() + words.slice(1);
}

export const rowLabel = (field: TemplateField | undefined, row: number) => field?.labels?.[row] ?? String(row);

export type ColumnProblem =
  | { kind: 'blank'; column: number }
  | { kind: 'double'; column: number; candidates: { row: number; label: string }[] };

const BLANK_BELOW = 0.35;
const DOUBLE_WITHIN = 0.15;

// Problem columns of a flagged field: a column with no clear mark, or with several marks about as
// dark as the darkest one.
export function columnProblems(reading: FieldReading, field?: TemplateField): ColumnProblem[] {
  if (!reading.flagged) return [];
  const problems: ColumnProblem[] = [];
  for (const col of reading.columns as ColumnReading[]) {
    const sorted = [...col.bubbles].sort((a, b) => b.fill_ratio - a.fill_ratio);
    if (sorted.length === 0 || sorted[0].fill_ratio < BLANK_BELOW) {
      problems.push({ kind: 'blank', column: col.column });
      continue;
    }
    const top = sorted[0].fill_ratio;
    const candidates = sorted.filter((b) => top - b.fill_ratio < DOUBLE_WITHIN);
    if (candidates.length >= 2) {
      candidates.sort((a, b) => a.row - b.row);
      problems.push({
        kind: 'double',
        column: col.column,
        candidates: candidates.map((b) => ({ row: b.row, label: rowLabel(field, b.row) })),
      });
    }
  }
  return problems;
}

const templateField = (template: TemplateLike | null | undefined, id: string) => template?.fields?.find((f) => f.id === id);

export function reviewReason(copy: Copy, template: TemplateLike | null | undefined): string {
  if (copy.serverRejection) return `Lumora refused it: ${copy.serverRejection}`;
  if (copy.pageCountMismatch) return 'Fewer pages than this paper should have';
  const flagged = copy.result?.fields.find((f) => f.flagged);
  if (flagged) {
    const label = fieldLabel(template, flagged.field_id);
    const first = columnProblems(flagged, templateField(template, flagged.field_id))[0];
    if (first?.kind === 'double') return `Two bubbles filled in ${label}, column ${first.column + 1}`;
    if (first?.kind === 'blank') return `Nothing marked in ${label}, column ${first.column + 1}`;
    return `${label} was hard to read`;
  }
  if (copy.duplicateCount > 0) return 'Same IDs as a copy already uploaded';
  return 'Held for a quick check';
}

export function rejectReasonText(copy: Pick<Copy, 'rejectReason' | 'rejectDetail'>): string {
  switch (copy.rejectReason) {
    case 'template_not_matched':
      return copy.rejectDetail ? `Template not matched: ${copy.rejectDetail}` : 'Template not matched';
    case 'too_few_pages':
      return 'Fewer pages than this paper should have';
    case 'unreadable':
      return copy.rejectDetail || 'This PDF could not be read';
    default:
      return 'Rejected during review';
  }
}

// What the operator can do about a copy that was not read, by what was wrong with it. Records
// filed before the kind was kept get the advice of their reason.
const REJECT_ADVICE: Record<string, string> = {
  corner_marks: 'Rescan the page straight, or check the template.',
  not_a_pdf: 'Scan the booklet again and save it as PDF.',
  password_protected: 'Turn off the PDF password in the scanner settings, then scan the booklet again.',
  no_pages: 'Scan the booklet again.',
  no_page_image: "Drop the scanner's own PDF of the booklet, not a typed or converted document.",
  unsupported_image: 'Set the scanner to save pages as JPEG (colour or greyscale), then scan again.',
  damaged_image: 'Scan the booklet again.',
  unreadable: 'Scan the booklet again.',
  too_few_pages: 'Rescan the copy with all its pages.',
};

export function rejectAdvice(copy: Pick<Copy, 'rejectReason' | 'rejectKind'>): string | null {
  if (copy.rejectKind) return REJECT_ADVICE[copy.rejectKind] ?? null;
  if (copy.rejectReason === 'template_not_matched') return REJECT_ADVICE.corner_marks;
  return REJECT_ADVICE[copy.rejectReason ?? ''] ?? null;
}

export function whatHappened(copy: Copy, template: TemplateLike | null | undefined): string {
  switch (copy.status) {
    case 'review':
      return reviewReason(copy, template);
    case 'rejected':
      return rejectReasonText(copy);
    case 'uploading':
      return 'Uploading';
    case 'uploaded':
      return copy.uploadAttempts > 0 ? 'Read cleanly · uploaded after a retry' : 'Read cleanly · uploaded';
    case 'held':
      return 'Read cleanly · waiting for connection';
    case 'failed':
      return copy.uploadAttempts >= 3
        ? 'Upload keeps failing · retrying every 30 seconds'
        : `Upload failed · retry ${copy.uploadAttempts} of 3`;
    case 'queued':
      return 'Read cleanly · in queue';
  }
}

// A copy held only because uploaded copies share its IDs: the drawer compares it instead.
export const isDuplicateOnly = (copy: Copy) =>
  copy.status === 'review' &&
  copy.duplicateCount > 0 &&
  !copy.serverRejection &&
  !copy.pageCountMismatch &&
  !(copy.result?.fields.some((f) => f.flagged) ?? false);

export type CheckState = 'ok' | 'warn' | 'fail' | 'wait';
export interface Check {
  label: string;
  value: string;
  state: CheckState;
}

export function copyChecks(copy: Copy, template: TemplateLike | null | undefined): Check[] {
  const result = copy.result;
  if (!result) {
    return [
      { label: 'Corner marks', value: copy.rejectDetail || 'Not found', state: 'fail' },
      { label: 'Template match', value: 'Not read', state: 'fail' },
      ...(template?.fields ?? []).map((f) => ({ label: fieldLabel(template, f.id), value: 'Not read', state: 'fail' as const })),
      { label: 'Duplicate check', value: 'Skipped', state: 'wait' },
      { label: 'Upload', value: 'Not sent', state: 'fail' },
    ];
  }
  const found = result.fiducials.length;
  const total = template?.fiducials?.length ?? 0;
  const percent = Math.round(result.alignment_confidence * 100);
  const fieldRows: Check[] = result.fields.map((f) => {
    const label = fieldLabel(template, f.field_id);
    if (!f.flagged) return { label, value: `Read · ${f.value.length} digits`, state: 'ok' };
    const first = columnProblems(f, templateField(template, f.field_id))[0];
    const value =
      first?.kind === 'double' ? `2 marks in column ${first.column + 1}` : first?.kind === 'blank' ? `Column ${first.column + 1} blank` : 'Hard to read';
    return { label, value, state: 'warn' };
  });
  const upload: Check = {
    label: 'Upload',
    value: copy.status === 'review' ? 'Held until fixed' : copy.status === 'rejected' ? 'Not sent' : STATUS_PILL[copy.status].label,
    state:
      copy.status === 'uploaded' ? 'ok' : copy.status === 'failed' || copy.status === 'rejected' ? 'fail' : copy.status === 'review' ? 'warn' : 'wait',
  };
  return [
    { label: 'Corner marks', value: `${found} of ${total} found`, state: found >= total ? 'ok' : 'warn' },
    { label: 'Template match', value: `${percent}% aligned`, state: percent >= 75 ? 'ok' : 'warn' },
    ...fieldRows,
    copy.duplicateCount > 0
      ? { label: 'Duplicate check', value: `Matches ${copy.duplicateCount} uploaded ${copy.duplicateCount === 1 ? 'copy' : 'copies'}`, state: 'warn' }
      : { label: 'Duplicate check', value: 'No match', state: 'ok' },
    upload,
  ];
}

// Local 24-hour time with seconds, "—" for an unreadable time.
export function clockTime(iso: string | null | undefined): string {
  const date = new Date(iso ?? '');
  if (Number.isNaN(date.getTime())) return '—';
  const two = (n: number) => String(n).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}
