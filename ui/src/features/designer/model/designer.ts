// The designer's state holder: a plain store with the host injected, so that its rules are tested
// without React or a browser. The components render its state and call its operations.
import { Store } from '@/lib/store';
import { pageSizeProblem, stepZoom } from './geometry';
import { buildTemplate, loadTemplate, templateProblems, type LoadedTemplate } from './template';
import type { BCopyDraft, Corner, DesignerState, FiducialDraft, GridDraft, Placing, Point, Template } from './types';

export interface DesignerHost {
  pagePreview(pdfPath: string): Promise<string>; // base64 PNG of page 1
  refineMarkerPoint(args: { pdfPath: string; x: number; y: number; searchRadius: number }): Promise<Point | null>;
  choosePdf(): Promise<string | null>;
}

export const NO_MARKER = 'No marker detected nearby — used your click position instead.';
export const detectionFailed = (error: string) => `Detection failed, used raw click: ${error}`;
export const OUTSIDE_PAGE = 'That click was outside the page — click on the scan.';

export function initialState(): DesignerState {
  return {
    fiducials: [],
    fields: [],
    pages_to_mask: 1,
    total_sheets: null,
    b_copy: null,
    bCopyOn: false,
    scanPath: null,
    preview: { status: 'none' },
    pageWidth: 0,
    pageHeight: 0,
    zoom: 1,
    placing: null,
    detecting: false,
    message: null,
  };
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));
export const fileName = (path: string) => path.split(/[/\\]/).pop() ?? path;

export class DesignerModel {
  readonly store = new Store<DesignerState>(initialState());

  constructor(
    private readonly host: DesignerHost,
    stored?: unknown,
  ) {
    if (stored !== undefined && stored !== null) this.load(stored);
  }

  get state() {
    return this.store.get();
  }

  private patch(p: Partial<DesignerState>) {
    this.store.set((s) => ({ ...s, ...p }));
  }

  // ---- derived ------------------------------------------------------------------------------

  template(): Template | null {
    return buildTemplate(this.state);
  }

  problems(): string[] {
    return templateProblems(this.state);
  }

  previewBase64(): string | null {
    const p = this.state.preview;
    return p.status === 'ready' && this.state.pageWidth > 0 ? p.base64 : null;
  }

  get scanReady() {
    return this.previewBase64() !== null;
  }

  // ---- the stored template ------------------------------------------------------------------

  load(stored: unknown) {
    const t = loadTemplate(stored);
    this.patch({
      fiducials: t.fiducials,
      fields: t.fields,
      pages_to_mask: t.pages_to_mask,
      total_sheets: t.total_sheets,
      b_copy: t.b_copy,
      bCopyOn: t.bCopyOn,
      placing: null,
      message: loadMessage(t),
    });
  }

  // ---- the reference scan ------------------------------------------------------------------

  async chooseScan() {
    const path = await this.host.choosePdf();
    if (path) await this.loadScan(path);
  }

  async loadScan(path: string) {
    this.patch({ scanPath: path, message: null, placing: null, detecting: false, preview: { status: 'loading' }, pageWidth: 0, pageHeight: 0 });
    try {
      const base64 = await this.host.pagePreview(path);
      if (this.state.scanPath !== path) return; // another scan was chosen meanwhile
      this.patch({ preview: { status: 'ready', base64 } });
    } catch (error) {
      if (this.state.scanPath !== path) return;
      this.patch({ preview: { status: 'failed', error: errorText(error) } });
    }
  }

  // The preview image has decoded: its natural size becomes the page size.
  imageLoaded(path: string, width: number, height: number) {
    if (this.state.scanPath !== path || this.state.preview.status !== 'ready') return;
    const problem = pageSizeProblem(width, height);
    if (problem) return this.patch({ preview: { status: 'failed', error: problem } });
    this.patch({ pageWidth: width, pageHeight: height });
  }

  imageFailed(path: string) {
    if (this.state.scanPath !== path) return;
    this.patch({ preview: { status: 'failed', error: 'the preview image could not be decoded' } });
  }

  unloadScan() {
    this.patch({ scanPath: null, preview: { status: 'none' }, pageWidth: 0, pageHeight: 0, placing: null, detecting: false, message: null });
  }

  // ---- toolbar ------------------------------------------------------------------------------

  zoomBy(steps: number) {
    this.patch({ zoom: stepZoom(this.state.zoom, steps) });
  }

  setZoom(zoom: number) {
    this.patch({ zoom: stepZoom(zoom, 0) });
  }

  clear() {
    this.patch({ fiducials: [], fields: [], placing: null });
  }

  // ---- fiducials ----------------------------------------------------------------------------

  addFiducial() {
    const n = this.state.fiducials.length + 1;
    const fiducial: FiducialDraft = { id: `fid_${n}`, error_zone: 40, point: null };
    this.patch({ fiducials: [...this.state.fiducials, fiducial] });
    if (this.scanReady && !this.state.detecting) this.startPlacing({ kind: 'fiducial', index: n - 1 });
  }

  updateFiducial(index: number, p: Partial<FiducialDraft>) {
    this.patch({ fiducials: this.state.fiducials.map((f, i) => (i === index ? { ...f, ...p } : f)) });
  }

  removeFiducial(index: number) {
    this.patch({ fiducials: this.state.fiducials.filter((_, i) => i !== index), placing: this.placingAfterRemoval('fiducial', index) });
  }

  // ---- grids --------------------------------------------------------------------------------

  addField() {
    const n = this.state.fields.length + 1;
    const grid: GridDraft = {
      id: `field_${n}`,
      columns: 6,
      rows: 10,
      bubble_width: 30,
      top_left: null,
      bottom_right: null,
      labels: [],
      system_label: null,
    };
    this.patch({ fields: [...this.state.fields, grid] });
  }

  updateField(index: number, p: Partial<GridDraft>) {
    this.patch({ fields: this.state.fields.map((g, i) => (i === index ? { ...g, ...p } : g)) });
  }

  removeField(index: number) {
    this.patch({ fields: this.state.fields.filter((_, i) => i !== index), placing: this.placingAfterRemoval('field', index) });
  }

  // Row labels as typed (Enter or ","): trimmed, empty ones dropped, at most one per row.
  setLabels(index: number, values: string[]) {
    const g = this.state.fields[index];
    if (!g) return;
    const labels = values.map((v) => v.trim()).filter((v) => v !== '');
    this.updateField(index, { labels: labels.slice(0, Math.max(0, g.rows ?? 0)) });
  }

  // Placing stays on the same entry when an earlier one is removed; removing the entry stops it.
  private placingAfterRemoval(kind: 'fiducial' | 'field', index: number): Placing {
    const p = this.state.placing;
    if (!p || p.kind !== kind) return p;
    if (p.index === index) return null;
    return p.index > index ? { ...p, index: p.index - 1 } : p;
  }

  // ---- masking ------------------------------------------------------------------------------

  setPagesToMask(n: number | null) {
    this.patch({ pages_to_mask: n });
  }

  setTotalSheets(n: number | null) {
    this.patch({ total_sheets: n });
  }

  setBCopyOn(on: boolean) {
    const b_copy = on && !this.state.b_copy ? { pages_to_mask: 0.5, mask_position: 'top' as const, pages_per_b_copy: 1 } : this.state.b_copy;
    this.patch({ bCopyOn: on, b_copy });
  }

  updateBCopy(p: Partial<BCopyDraft>) {
    if (this.state.b_copy) this.patch({ b_copy: { ...this.state.b_copy, ...p } });
  }

  // ---- placing ------------------------------------------------------------------------------

  startPlacing(placing: Exclude<Placing, null>) {
    if (!this.scanReady || this.state.detecting) return;
    this.patch({ placing });
  }

  stopPlacing() {
    if (!this.state.detecting) this.patch({ placing: null });
  }

  clearCorner(index: number, corner: Corner) {
    this.updateField(index, { [corner]: null });
  }

  // A click on the scan, already in preview pixels (null: outside the page).
  async click(point: Point | null) {
    const s = this.state;
    const placing = s.placing;
    if (!placing || s.detecting) return;
    if (!point) return this.patch({ message: OUTSIDE_PAGE });
    if (placing.kind === 'field') {
      this.updateField(placing.index, { [placing.corner]: point });
      return this.patch({ placing: null, message: null });
    }
    const fiducial = s.fiducials[placing.index];
    const path = s.scanPath;
    if (!fiducial || !path) return this.patch({ placing: null });
    this.patch({ detecting: true });
    let found: Point | null = point;
    let message: string | null = null;
    try {
      const refined = await this.host.refineMarkerPoint({ pdfPath: path, x: point.x, y: point.y, searchRadius: fiducial.error_zone ?? 0 });
      if (refined && Number.isFinite(refined.x) && Number.isFinite(refined.y)) found = { x: refined.x, y: refined.y };
      else message = NO_MARKER;
    } catch (error) {
      message = detectionFailed(errorText(error));
    }
    // The scan may have been unloaded or the fiducial removed while the host looked.
    const now = this.state;
    const target = now.placing?.kind === 'fiducial' ? now.placing.index : -1;
    if (now.scanPath === path && target >= 0) this.updateFiducial(target, { point: found });
    this.patch({ detecting: false, placing: null, message: now.scanPath === path && target >= 0 ? message : now.message });
  }
}

// What the designer says after loading a stored template that was not as it should be.
function loadMessage(t: LoadedTemplate): string | null {
  const parts: string[] = [];
  if (t.beyondLimits.length) {
    parts.push(`The stored template is beyond what the station reads (${t.beyondLimits.join('; ')}); grids beyond the bounds are shown without their bubbles`);
  }
  if (t.wrongTypes.length) parts.push(`The stored template had values of the wrong type, replaced by defaults: ${t.wrongTypes.join(', ')}`);
  return parts.length ? parts.join('. ') : null;
}
