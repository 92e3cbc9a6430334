import { describe, expect, test, vi } from 'vitest';
import { DesignerModel, NO_MARKER, OUTSIDE_PAGE, type DesignerHost } from './designer';

function fakeHost(over: Partial<DesignerHost> = {}) {
  const host: DesignerHost = {
    pagePreview: vi.fn(async () => 'iVBORw0KGgo='),
    refineMarkerPoint: vi.fn(async ({ x, y }) => ({ x: Math.round(x / 10) * 10, y: Math.round(y / 10) * 10 })),
    choosePdf: vi.fn(async () => '/scans/ref.pdf'),
    ...over,
  };
  return host;
}

async function withScan(host = fakeHost()) {
  const m = new DesignerModel(host);
  await m.chooseScan();
  m.imageLoaded('/scans/ref.pdf', 1654, 2339);
  return { m, host };
}

describe('designer', () => {
  test('a new fiducial starts placing at once when a scan is loaded; the click snaps to the marker', async () => {
    const { m, host } = await withScan();
    m.addFiducial();
    expect(m.state.fiducials[0]).toMatchObject({ id: 'fid_1', error_zone: 40, point: null });
    expect(m.state.placing).toEqual({ kind: 'fiducial', index: 0 });
    await m.click({ x: 193, y: 188 });
    expect(host.refineMarkerPoint).toHaveBeenCalledWith({ pdfPath: '/scans/ref.pdf', x: 193, y: 188, searchRadius: 40 });
    expect(m.state.fiducials[0].point).toEqual({ x: 190, y: 190 });
    expect(m.state.placing).toBeNull();
    expect(m.state.message).toBeNull();
  });

  test('without a scan a new fiducial waits: nothing to place on', () => {
    const m = new DesignerModel(fakeHost());
    m.addFiducial();
    m.startPlacing({ kind: 'fiducial', index: 0 });
    expect(m.state.placing).toBeNull();
  });

  test.each([
    ['nothing found keeps the click', async () => null, NO_MARKER],
    ['detection failing keeps the click', async () => Promise.reject(new Error('failed to load pdf: gone')), 'Detection failed, used raw click: failed to load pdf: gone'],
  ])('%s', async (_name, refine, message) => {
    const { m } = await withScan(fakeHost({ refineMarkerPoint: vi.fn(refine) }));
    m.addFiducial();
    await m.click({ x: 12.5, y: 30 });
    expect(m.state.fiducials[0].point).toEqual({ x: 12.5, y: 30 });
    expect(m.state.message).toBe(message);
    expect(m.state.detecting).toBe(false);
  });

  test('removing a placed point and placing it again asks the host again; clicks while detecting are ignored', async () => {
    let release: (p: { x: number; y: number }) => void = () => {};
    const refine = vi.fn(() => new Promise<{ x: number; y: number }>((r) => (release = r)));
    const { m } = await withScan(fakeHost({ refineMarkerPoint: refine }));
    m.addFiducial();
    const first = m.click({ x: 10, y: 10 });
    expect(m.state.detecting).toBe(true);
    await m.click({ x: 500, y: 500 }); // ignored
    release({ x: 11, y: 12 });
    await first;
    expect(refine).toHaveBeenCalledTimes(1);
    m.updateFiducial(0, { point: null });
    m.startPlacing({ kind: 'fiducial', index: 0 });
    const second = m.click({ x: 20, y: 20 });
    release({ x: 21, y: 22 });
    await second;
    expect(refine).toHaveBeenCalledTimes(2);
    expect(m.state.fiducials[0].point).toEqual({ x: 21, y: 22 });
  });

  test('two clicks map a grid: top-left then bottom-right', async () => {
    const { m } = await withScan();
    m.addField();
    m.startPlacing({ kind: 'field', index: 0, corner: 'top_left' });
    await m.click({ x: 100, y: 200 });
    m.startPlacing({ kind: 'field', index: 0, corner: 'bottom_right' });
    await m.click({ x: 350, y: 650 });
    expect(m.state.fields[0]).toMatchObject({ id: 'field_1', columns: 6, rows: 10, bubble_width: 30, top_left: { x: 100, y: 200 }, bottom_right: { x: 350, y: 650 } });
  });

  test('a click outside the page keeps placing and says so', async () => {
    const { m } = await withScan();
    m.addField();
    m.startPlacing({ kind: 'field', index: 0, corner: 'top_left' });
    await m.click(null);
    expect(m.state.placing).not.toBeNull();
    expect(m.state.message).toBe(OUTSIDE_PAGE);
  });

  test('a preview that fails shows its error and nothing can be placed', async () => {
    const host = fakeHost({ pagePreview: vi.fn(async () => Promise.reject(new Error('no embedded image found on first page'))) });
    const m = new DesignerModel(host);
    await m.chooseScan();
    expect(m.state.preview).toEqual({ status: 'failed', error: 'no embedded image found on first page' });
    m.addFiducial();
    expect(m.state.placing).toBeNull();
  });

  test('a huge page is refused with its size', async () => {
    const m = new DesignerModel(fakeHost());
    await m.chooseScan();
    m.imageLoaded('/scans/ref.pdf', 40000, 60000);
    expect(m.state.preview.status).toBe('failed');
    expect(m.state.pageWidth).toBe(0);
    expect(m.previewBase64()).toBeNull();
  });

  test('a preview answered after another scan was chosen is dropped', async () => {
    let first: (v: string) => void = () => {};
    const pagePreview = vi.fn((path: string) => (path === '/a.pdf' ? new Promise<string>((r) => (first = r)) : Promise.resolve('BBBB')));
    const m = new DesignerModel(fakeHost({ pagePreview }));
    const a = m.loadScan('/a.pdf');
    await m.loadScan('/b.pdf');
    first('AAAA');
    await a;
    expect(m.state.scanPath).toBe('/b.pdf');
    expect(m.state.preview).toEqual({ status: 'ready', base64: 'BBBB' });
  });

  test('row labels stop at the row count; the B copy switch sets its defaults once', () => {
    const m = new DesignerModel(fakeHost());
    m.addField();
    m.updateField(0, { rows: 2 });
    m.setLabels(0, ['0', ' ', '1', '2']);
    expect(m.state.fields[0].labels).toEqual(['0', '1']);
    m.setBCopyOn(true);
    expect(m.state.b_copy).toEqual({ pages_to_mask: 0.5, mask_position: 'top', pages_per_b_copy: 1 });
    m.updateBCopy({ pages_to_mask: 0.3 });
    m.setBCopyOn(false);
    m.setBCopyOn(true);
    expect(m.state.b_copy!.pages_to_mask).toBe(0.3);
  });

  test('a stored template with wrong types loads with a message naming them; no page size from it', () => {
    const m = new DesignerModel(fakeHost(), { page_width: 1654, page_height: 2339, fiducials: [{ id: 'a', x: 'left', y: 1, error_zone: 40 }], fields: [] });
    expect(m.state.message).toBe('The stored template had values of the wrong type, replaced by defaults: fiducials[0].x');
    expect(m.state.pageWidth).toBe(0);
    expect(m.template()).toBeNull();
  });
});
