// View preferences of the console in the web view's local storage.
export type PipelineView = 'detailed' | 'compact';
export interface PanelWidths {
  rail: number;
  detail: number;
}

const VIEW_KEY = 'scan-console:pipeline-view';
const WIDTHS_KEY = 'scan-console:panel-widths';
export const DEFAULT_WIDTHS: PanelWidths = { rail: 232, detail: 340 };
export const RAIL_RANGE = [180, 360] as const;
export const DETAIL_RANGE = [260, 520] as const;

const clamp = (n: number, [lo, hi]: readonly [number, number]) => Math.min(hi, Math.max(lo, n));

export function loadPipelineView(storage: Storage = localStorage): PipelineView {
  try {
    return storage.getItem(VIEW_KEY) === 'detailed' ? 'detailed' : 'compact';
  } catch {
    return 'compact';
  }
}

export function savePipelineView(view: PipelineView, storage: Storage = localStorage) {
  try {
    storage.setItem(VIEW_KEY, view);
  } catch {
    // A full or blocked storage only loses the preference.
  }
}

export function loadPanelWidths(storage: Storage = localStorage): PanelWidths {
  try {
    const parsed = JSON.parse(storage.getItem(WIDTHS_KEY) ?? 'null') as Partial<PanelWidths> | null;
    const num = (v: unknown, d: number) => (typeof v === 'number' && Number.isFinite(v) ? v : d);
    return {
      rail: clamp(num(parsed?.rail, DEFAULT_WIDTHS.rail), RAIL_RANGE),
      detail: clamp(num(parsed?.detail, DEFAULT_WIDTHS.detail), DETAIL_RANGE),
    };
  } catch {
    return { ...DEFAULT_WIDTHS };
  }
}

export function savePanelWidths(widths: PanelWidths, storage: Storage = localStorage) {
  try {
    storage.setItem(WIDTHS_KEY, JSON.stringify({ rail: clamp(widths.rail, RAIL_RANGE), detail: clamp(widths.detail, DETAIL_RANGE) }));
  } catch {
    // As above.
  }
}

export const clampRail = (n: number) => clamp(n, RAIL_RANGE);
export const clampDetail = (n: number) => clamp(n, DETAIL_RANGE);
