// A record written by an older station, or by hand, may lack parts of its result. Every view works
// on a copy whose result has all the arrays and numbers it reads, so a gap shows as an empty value
// instead of breaking the drawer. Nothing is written back.
import type { ColumnReading, Copy, DecodeResult, FieldReading } from '@/features/scan-engine';

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

function safeColumn(c: Partial<ColumnReading>, index: number): ColumnReading {
  return {
    ...c,
    column: num(c?.column, index),
    selected_row: typeof c?.selected_row === 'number' ? c.selected_row : null,
    bubbles: list<ColumnReading['bubbles'][number]>(c?.bubbles).filter((b) => b && typeof b.row === 'number').map((b) => ({
      ...b,
      fill_ratio: num(b.fill_ratio),
      x_px: num(b.x_px),
      y_px: num(b.y_px),
    })),
  };
}

function safeField(f: Partial<FieldReading>, index: number): FieldReading {
  return {
    ...f,
    field_id: typeof f?.field_id === 'string' ? f.field_id : `field_${index + 1}`,
    value: typeof f?.value === 'string' ? f.value : f?.value == null ? '' : String(f.value),
    confidence: num(f?.confidence),
    flagged: Boolean(f?.flagged),
    columns: list<Partial<ColumnReading>>(f?.columns).map(safeColumn),
  };
}

export function safeResult(result: unknown): DecodeResult | null {
  if (!result || typeof result !== 'object' || Array.isArray(result)) return null;
  const r = result as Partial<DecodeResult>;
  return {
    ...r,
    alignment_confidence: num(r.alignment_confidence),
    fiducials: list<DecodeResult['fiducials'][number]>(r.fiducials).filter((f) => f && typeof f === 'object'),
    fields: list<Partial<FieldReading>>(r.fields).map(safeField),
  };
}

export const safeCopy = (copy: Copy): Copy => ({ ...copy, result: safeResult(copy.result) });
