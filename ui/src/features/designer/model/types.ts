// The designer's records: the state the user edits and the template it produces. All coordinates
// are pixels of the reference scan's page-1 preview image (template units).

export interface Point {
  x: number;
  y: number;
}

export interface FiducialDraft {
  id: string;
  error_zone: number | null; // px; an emptied input is null
  point: Point | null;
}

export type Corner = 'top_left' | 'bottom_right';

export interface GridDraft {
  id: string;
  columns: number | null;
  rows: number | null;
  bubble_width: number | null; // px
  top_left: Point | null; // centre of the bubble in column 0, row 0
  bottom_right: Point | null; // centre of the bubble in the last column, last row
  labels: string[];
  system_label: string | null;
}

export interface BCopyDraft {
  pages_to_mask: number | null; // fraction of the page height, 0 < f <= 1
  mask_position: 'top' | 'bottom';
  pages_per_b_copy: number | null;
}

export type Placing = null | { kind: 'fiducial'; index: number } | { kind: 'field'; index: number; corner: Corner };

export type PreviewState =
  | { status: 'none' }
  | { status: 'loading' }
  | { status: 'ready'; base64: string }
  | { status: 'failed'; error: string };

export interface DesignerState {
  fiducials: FiducialDraft[];
  fields: GridDraft[];
  pages_to_mask: number | null;
  total_sheets: number | null;
  b_copy: BCopyDraft | null;
  bCopyOn: boolean;
  scanPath: string | null;
  preview: PreviewState;
  pageWidth: number;
  pageHeight: number;
  zoom: number;
  placing: Placing;
  detecting: boolean;
  message: string | null;
}

// The template as it is saved with the format policy (keys in this order).
export interface TemplateFiducial {
  id: string;
  x: number;
  y: number;
  error_zone: number;
}
export interface TemplateField {
  type: 'digit_grid';
  id: string;
  columns: number;
  rows: number;
  bubble_width: number;
  top_left: Point;
  bottom_right: Point;
  // null: the rows are named by their index (0, 1, …). Never an empty list, which names no row.
  labels: string[] | null;
  system_label: string | null;
}
export interface TemplateBCopy {
  pages_to_mask: number;
  mask_position: 'top' | 'bottom';
  pages_per_b_copy: number;
}
export interface Template {
  page_width: number;
  page_height: number;
  fiducials: TemplateFiducial[];
  fields: TemplateField[];
  pages_to_mask: number;
  total_sheets: number | null;
  b_copy: TemplateBCopy | null;
}

export const SYSTEM_LABELS: { value: string; label: string }[] = [
  { value: 'question_paper_id', label: 'Question Paper ID' },
  { value: 'roll_number_enrollment_number', label: 'Roll / Enrollment No.' },
  { value: 'roll_number', label: 'Roll Number' },
  { value: 'enrollment_number', label: 'Enrollment Number' },
];

export const systemLabelText = (value: string | null | undefined) =>
  SYSTEM_LABELS.find((s) => s.value === value)?.label ?? null;
