// The template the designer produces from its state (null while incomplete, with the reasons), and
// the designer state loaded back from a stored template, whatever types the stored JSON holds.
import { TEMPLATE_LIMITS, templateLimitProblems } from './templateLimits';
import type { BCopyDraft, DesignerState, FiducialDraft, GridDraft, Point, Template } from './types';

// Bounds of a grid's columns and rows (the host's). A sheet never carries more; a mistyped 1000
// would draw a million bubbles and stall the page.
export const MAX_COLUMNS = TEMPLATE_LIMITS.columns;
export const MAX_ROWS = TEMPLATE_LIMITS.rows;

export const MIN_FIDUCIALS = 3;

type Parts = Pick<DesignerState, 'fiducials' | 'fields' | 'pages_to_mask' | 'total_sheets' | 'b_copy' | 'bCopyOn' | 'pageWidth' | 'pageHeight'>;

const isWhole = (n: number | null, min: number, max = Infinity): n is number =>
  n !== null && Number.isInteger(n) && n >= min && n <= max;
const isPositive = (n: number | null): n is number => n !== null && Number.isFinite(n) && n > 0;

// Every reason the state does not make a template yet, in the order a user would fix them.
export function templateProblems(s: Parts): string[] {
  const problems: string[] = [];
  if (!(s.pageWidth > 0 && s.pageHeight > 0)) problems.push('Load a reference scan');
  if (s.fiducials.length < MIN_FIDUCIALS) problems.push(`Add at least ${MIN_FIDUCIALS} fiducials`);
  s.fiducials.forEach((f, i) => {
    const name = f.id || `fiducial ${i + 1}`;
    if (!f.point) problems.push(`Set the point of ${name}`);
    if (f.error_zone === null || !Number.isFinite(f.error_zone) || f.error_zone < 0) problems.push(`Give ${name} an error zone`);
  });
  if (s.fields.length === 0) problems.push('Add at least one bubble grid');
  const seen = new Set<string>();
  s.fields.forEach((g, i) => {
    const name = g.id || `grid ${i + 1}`;
    if (!g.id.trim()) problems.push(`Give grid ${i + 1} a field ID`);
    else if (seen.has(g.id)) problems.push(`Field ID ${g.id} is used twice`);
    seen.add(g.id);
    if (!isWhole(g.columns, 1, MAX_COLUMNS)) problems.push(`Columns of ${name} must be from 1 to ${MAX_COLUMNS}`);
    if (!isWhole(g.rows, 1, MAX_ROWS)) problems.push(`Rows of ${name} must be from 1 to ${MAX_ROWS}`);
    if (!isPositive(g.bubble_width)) problems.push(`Bubble width of ${name} must be above 0`);
    if (!g.top_left) problems.push(`Set the top-left bubble of ${name}`);
    if (!g.bottom_right) problems.push(`Set the bottom-right bubble of ${name}`);
    if (isWhole(g.rows, 1) && g.labels.length > g.rows) problems.push(`${name} has ${g.labels.length} row labels for ${g.rows} rows`);
  });
  // The rest of the host's bounds (columns and rows are worded above).
  for (const problem of templateLimitProblems(s)) {
    if (!/ (columns|rows), at most /.test(problem)) problems.push(`Beyond what the station reads: ${problem}`);
  }
  if (!isWhole(s.pages_to_mask, 1)) problems.push('Pages to Mask must be at least 1');
  if (s.total_sheets !== null && !isWhole(s.total_sheets, 1)) problems.push('Total Sheets must be at least 1 or empty');
  if (s.bCopyOn) {
    const b = s.b_copy;
    if (!b || b.pages_to_mask === null || !(b.pages_to_mask > 0 && b.pages_to_mask <= 1)) problems.push('Mask Fraction must be above 0 and at most 1');
    if (!b || !isWhole(b.pages_per_b_copy, 1)) problems.push('Pages per B Copy must be at least 1');
  }
  return problems;
}

// The template to save, keys in the order the server and the station expect; null while any
// problem remains.
export function buildTemplate(s: Parts): Template | null {
  if (templateProblems(s).length > 0) return null;
  const b = s.b_copy;
  return {
    page_width: s.pageWidth,
    page_height: s.pageHeight,
    fiducials: s.fiducials.map((f) => ({ id: f.id, x: f.point!.x, y: f.point!.y, error_zone: f.error_zone! })),
    fields: s.fields.map((g) => ({
      type: 'digit_grid' as const,
      id: g.id,
      columns: g.columns!,
      rows: g.rows!,
      bubble_width: g.bubble_width!,
      top_left: { x: g.top_left!.x, y: g.top_left!.y },
      bottom_right: { x: g.bottom_right!.x, y: g.bottom_right!.y },
      // "Row Labels" left empty means decimal rows: an empty list would name no row at all.
      labels: g.labels.length > 0 ? [...g.labels] : null,
      system_label: g.system_label,
    })),
    pages_to_mask: s.pages_to_mask!,
    total_sheets: s.total_sheets,
    b_copy: s.bCopyOn && b ? { pages_to_mask: b.pages_to_mask!, mask_position: b.mask_position, pages_per_b_copy: b.pages_per_b_copy! } : null,
  };
}

// ---- Loading a stored template --------------------------------------------------------------

export interface LoadedTemplate {
  fiducials: FiducialDraft[];
  fields: GridDraft[];
  pages_to_mask: number;
  total_sheets: number | null;
  b_copy: BCopyDraft | null;
  bCopyOn: boolean;
  // Paths of stored values that had the wrong type and were replaced ("fiducials[0].x").
  wrongTypes: string[];
  // What the stored template holds beyond the station's bounds (in the host's words); fiducials,
  // fields and labels beyond them are left out.
  beyondLimits: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// A stored number may be a JSON number or a text holding one (the station accepts both).
function asNumber(v: unknown): number | null {
  if (typeof v === 'number' && Number.isFinite(v)) return v;
  if (typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v))) return Number(v);
  return null;
}

export function loadTemplate(stored: unknown): LoadedTemplate {
  const wrong: string[] = [];
  const t = isObject(stored) ? stored : {};
  if (stored !== null && stored !== undefined && !isObject(stored)) wrong.push('template');

  const number = (v: unknown, path: string, fallback: number) => {
    const n = asNumber(v);
    if (n === null) wrong.push(path);
    return n ?? fallback;
  };
  const count = (v: unknown, path: string) => {
    if (typeof v === 'number' && Number.isInteger(v) && v >= 0) return v;
    wrong.push(path);
    return null;
  };
  const text = (v: unknown, path: string) => {
    if (typeof v === 'string') return v;
    wrong.push(path);
    return typeof v === 'number' ? String(v) : '';
  };
  const point = (v: unknown, path: string): Point => {
    const p = isObject(v) ? v : {};
    return { x: number(p.x, `${path}.x`, 0), y: number(p.y, `${path}.y`, 0) };
  };
  const list = (v: unknown, path: string): unknown[] => {
    if (Array.isArray(v)) return v;
    if (v !== undefined && v !== null) wrong.push(path);
    return [];
  };

  const storedFiducials = list(t.fiducials, 'fiducials');
  const storedFields = list(t.fields, 'fields');
  const fiducials = storedFiducials.slice(0, TEMPLATE_LIMITS.fiducials).map((raw, i): FiducialDraft => {
    const f = isObject(raw) ? raw : {};
    const path = `fiducials[${i}]`;
    return { id: text(f.id, `${path}.id`), error_zone: number(f.error_zone, `${path}.error_zone`, 0), point: point(f, path) };
  });

  const fields = storedFields.slice(0, TEMPLATE_LIMITS.fields).map((raw, i): GridDraft => {
    const g = isObject(raw) ? raw : {};
    const path = `fields[${i}]`;
    const labels = list(g.labels, `${path}.labels`)
      .slice(0, TEMPLATE_LIMITS.labels)
      .map((l, j) => text(l, `${path}.labels[${j}]`));
    let system_label: string | null = null;
    if (typeof g.system_label === 'string') system_label = g.system_label;
    else if (g.system_label !== undefined && g.system_label !== null) wrong.push(`${path}.system_label`);
    return {
      id: text(g.id, `${path}.id`),
      columns: count(g.columns, `${path}.columns`),
      rows: count(g.rows, `${path}.rows`),
      bubble_width: number(g.bubble_width, `${path}.bubble_width`, 0),
      top_left: point(g.top_left, `${path}.top_left`),
      bottom_right: point(g.bottom_right, `${path}.bottom_right`),
      labels,
      system_label,
    };
  });

  let pages_to_mask = 1;
  if (t.pages_to_mask !== undefined && t.pages_to_mask !== null) {
    const n = count(t.pages_to_mask, 'pages_to_mask');
    if (n !== null && n >= 1) pages_to_mask = n;
  }
  let total_sheets: number | null = null;
  if (t.total_sheets !== undefined && t.total_sheets !== null) total_sheets = count(t.total_sheets, 'total_sheets');

  let b_copy: BCopyDraft | null = null;
  if (isObject(t.b_copy)) {
    const b = t.b_copy;
    const position = b.mask_position === 'bottom' ? 'bottom' : 'top';
    if (b.mask_position !== 'top' && b.mask_position !== 'bottom') wrong.push('b_copy.mask_position');
    b_copy = {
      pages_to_mask: asNumber(b.pages_to_mask) ?? (wrong.push('b_copy.pages_to_mask'), null),
      mask_position: position,
      pages_per_b_copy: count(b.pages_per_b_copy, 'b_copy.pages_per_b_copy'),
    };
  } else if (t.b_copy !== undefined && t.b_copy !== null) {
    wrong.push('b_copy');
  }

  // The bounds of the stored counts, then of the grids loaded.
  const beyondLimits = [
    ...templateLimitProblems({ fiducials: storedFiducials, fields: [] }),
    ...(storedFields.length > TEMPLATE_LIMITS.fields ? [`${storedFields.length} fields, at most ${TEMPLATE_LIMITS.fields}`] : []),
    ...templateLimitProblems({ fiducials: [], fields }),
  ];
  return { fiducials, fields, pages_to_mask, total_sheets, b_copy, bCopyOn: b_copy !== null, wrongTypes: wrong, beyondLimits };
}
