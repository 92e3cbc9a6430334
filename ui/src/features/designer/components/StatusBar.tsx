import { Typography } from 'antd';
import { fileName } from '../model/designer';
import type { DesignerState } from '../model/types';

export function placingHint(s: DesignerState): string | null {
  if (s.detecting) return 'Detecting marker…';
  const p = s.placing;
  if (!p) return null;
  if (p.kind === 'fiducial') return `Click the scan to place ${s.fiducials[p.index]?.id || 'fiducial'}`;
  const id = s.fields[p.index]?.id || 'grid';
  return p.corner === 'top_left' ? `Click the top-left bubble of ${id}` : `Click the bottom-right bubble of ${id}`;
}

export function StatusBar({ state: s }: { state: DesignerState }) {
  const placed = s.fiducials.filter((f) => f.point).length;
  const mapped = s.fields.filter((g) => g.top_left && g.bottom_right).length;
  const hint = placingHint(s);
  return (
    <div className="designer-status" role="status" aria-label="Designer status">
      <span>{s.scanPath && s.pageWidth > 0 ? `${fileName(s.scanPath)} · ${s.pageWidth}×${s.pageHeight}` : 'No scan loaded'}</span>
      {hint && <span style={{ color: '#ffb020' }}>{hint}</span>}
      <Typography.Text type="secondary">
        {placed} of {s.fiducials.length} fiducials placed · {mapped} of {s.fields.length} grids mapped
      </Typography.Text>
    </div>
  );
}
