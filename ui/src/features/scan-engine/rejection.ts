// Why a sheet could not be read, from the host's error text: the reason the record keeps
// (`template_not_matched` or `unreadable`, which every reader of the records knows), the detail in
// the operator's words, and the kind of fault, which tells the operator what to do about it.
import type { Template } from './types';

export type RejectKind =
  | 'corner_marks' // the page is there, its corner marks are not where the template has them
  | 'not_a_pdf' // not a PDF at all, or one too damaged to open
  | 'password_protected'
  | 'no_pages'
  | 'no_page_image' // a PDF of text or drawings, not a scan
  | 'unsupported_image' // a scan in an image format the station does not decode
  | 'damaged_image'
  | 'unreadable'; // anything else

export interface RejectInfo {
  reason: 'template_not_matched' | 'unreadable';
  detail?: string;
  kind: RejectKind;
}

// "3 of 4", "3/4": the marks found of the template's.
const FOUND_OF_TOTAL = /(\d+)\s*(?:of|\/)\s*(\d+)/;

// First match wins: the damaged-image texts also begin "failed reading images".
const UNREADABLE: [test: RegExp, kind: RejectKind, detail: string][] = [
  [/password/, 'password_protected', 'The PDF is password-protected'],
  [/no such file|permission denied|not a regular file/, 'unreadable', 'This PDF could not be read'],
  [/^failed to load pdf/, 'not_a_pdf', 'Not a PDF file, or a damaged one'],
  [/has no pages/, 'no_pages', 'The PDF has no pages'],
  [/data cannot be read|sample buffer|failed to (decode|inflate) embedded/, 'damaged_image', 'The scanned page image is damaged'],
  [/no embedded image|failed reading images/, 'no_page_image', 'No scanned page image in this PDF'],
  [/^unsupported /, 'unsupported_image', 'The scanned page is in an image format the station cannot read'],
];

export function rejectOf(readError: string | null, template: Template): RejectInfo {
  const lower = (readError ?? '').toLowerCase();
  if (readError !== null && (lower.includes('fiducial') || lower.includes('align'))) {
    const m = FOUND_OF_TOTAL.exec(readError);
    if (m) return { reason: 'template_not_matched', detail: `${m[1]} of ${m[2]} corner marks found`, kind: 'corner_marks' };
    if ((template.fiducials?.length ?? 0) > 0) return { reason: 'template_not_matched', detail: 'corner marks not found', kind: 'corner_marks' };
    return { reason: 'template_not_matched', kind: 'corner_marks' };
  }
  const known = UNREADABLE.find(([test]) => test.test(lower));
  if (known) return { reason: 'unreadable', detail: known[2], kind: known[1] };
  return { reason: 'unreadable', detail: 'This PDF could not be read', kind: 'unreadable' };
}

export const REJECT_KINDS: readonly RejectKind[] = [
  'corner_marks', 'not_a_pdf', 'password_protected', 'no_pages', 'no_page_image', 'unsupported_image', 'damaged_image', 'unreadable',
];
export const isRejectKind = (value: unknown): value is RejectKind => REJECT_KINDS.includes(value as RejectKind);
