// Why a sheet could not be read, from the host's error: the reason the record keeps
// (`template_not_matched` or `unreadable`, which every reader of the records knows), the detail in
// the operator's words, and the kind of fault, which tells the operator what to do about it.
import { BridgeError, type HostErrorKind, type MarksFound } from '@/platform/bridge';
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

const DETAIL: Record<Exclude<RejectKind, 'corner_marks'>, string> = {
  password_protected: 'The PDF is password-protected',
  unreadable: 'This PDF could not be read',
  not_a_pdf: 'Not a PDF file, or a damaged one',
  no_pages: 'The PDF has no pages',
  damaged_image: 'The scanned page image is damaged',
  no_page_image: 'No scanned page image in this PDF',
  unsupported_image: 'The scanned page is in an image format the station cannot read',
};

// The host's error kinds of a sheet that cannot be read.
const BY_HOST_KIND: Partial<Record<HostErrorKind, Exclude<RejectKind, 'corner_marks'>>> = {
  file_not_found: 'unreadable',
  permission_denied: 'unreadable',
  not_a_regular_file: 'unreadable',
  unreadable_pdf: 'not_a_pdf',
  password_protected: 'password_protected',
  no_pages: 'no_pages',
  no_page_image: 'no_page_image',
  damaged_image: 'damaged_image',
  unsupported_image: 'unsupported_image',
};

// An error without a kind (from a stand-in host) is told by its text instead.
// "3 of 4", "3/4": the marks found of the template's.
const FOUND_OF_TOTAL = /(\d+)\s*(?:of|\/)\s*(\d+)/;

// First match wins: the damaged-image texts also begin "failed reading images".
const UNREADABLE: [test: RegExp, kind: Exclude<RejectKind, 'corner_marks'>][] = [
  [/password/, 'password_protected'],
  [/no such file|permission denied|not a regular file/, 'unreadable'],
  [/^failed to load pdf/, 'not_a_pdf'],
  [/has no pages/, 'no_pages'],
  [/data cannot be read|sample buffer|failed to (decode|inflate) embedded/, 'damaged_image'],
  [/no embedded image|failed reading images/, 'no_page_image'],
  [/^unsupported /, 'unsupported_image'],
];

const unreadable = (kind: Exclude<RejectKind, 'corner_marks'>): RejectInfo => ({ reason: 'unreadable', detail: DETAIL[kind], kind });

function cornerMarks(marks: MarksFound | undefined, template: Template): RejectInfo {
  if (marks) return { reason: 'template_not_matched', detail: `${marks.found} of ${marks.total} corner marks found`, kind: 'corner_marks' };
  if ((template.fiducials?.length ?? 0) > 0) return { reason: 'template_not_matched', detail: 'corner marks not found', kind: 'corner_marks' };
  return { reason: 'template_not_matched', kind: 'corner_marks' };
}

// `cause` is what the read failed with: the host's error, whose kind says what failed.
export function rejectOf(readError: string | null, template: Template, cause?: unknown): RejectInfo {
  if (cause instanceof BridgeError && cause.kind) {
    if (cause.kind === 'alignment_failed') return cornerMarks(cause.marks, template);
    const kind = BY_HOST_KIND[cause.kind];
    if (kind) return unreadable(kind);
  }
  const lower = (readError ?? '').toLowerCase();
  if (readError !== null && (lower.includes('fiducial') || lower.includes('align'))) {
    const m = FOUND_OF_TOTAL.exec(readError);
    return cornerMarks(m ? { found: Number(m[1]), total: Number(m[2]) } : undefined, template);
  }
  const known = UNREADABLE.find(([test]) => test.test(lower));
  return unreadable(known ? known[1] : 'unreadable');
}

export const REJECT_KINDS: readonly RejectKind[] = [
  'corner_marks', 'not_a_pdf', 'password_protected', 'no_pages', 'no_page_image', 'unsupported_image', 'damaged_image', 'unreadable',
];
export const isRejectKind = (value: unknown): value is RejectKind => REJECT_KINDS.includes(value as RejectKind);
