import { Button, Card, Input, InputNumber, Space, Typography } from 'antd';
import type { DesignerModel } from '../model/designer';
import type { DesignerState } from '../model/types';

export function FiducialCard({ model, state, index }: { model: DesignerModel; state: DesignerState; index: number }) {
  const f = state.fiducials[index];
  const placing = state.placing?.kind === 'fiducial' && state.placing.index === index;
  const canPlace = model.scanReady && !state.detecting;
  let button;
  if (placing && state.detecting) button = <Button disabled>Detecting…</Button>;
  else if (placing) button = <Button onClick={() => model.stopPlacing()}>Click on the Scan…</Button>;
  else if (f.point) button = <Button disabled={!canPlace} onClick={() => model.updateFiducial(index, { point: null })}>Remove Point</Button>;
  else button = <Button disabled={!canPlace} onClick={() => model.startPlacing({ kind: 'fiducial', index })}>Set Point</Button>;

  return (
    <Card
      size="small"
      role="group"
      aria-label={`Fiducial ${index + 1}`}
      title={
        <Space>
          <span>{index + 1}</span>
          <span>Fiducial</span>
          <Typography.Text type="secondary">{f.point ? `x ${Math.round(f.point.x)} · y ${Math.round(f.point.y)}` : 'no point'}</Typography.Text>
        </Space>
      }
      extra={<Button size="small" type="text" danger aria-label={`Remove fiducial ${index + 1}`} onClick={() => model.removeFiducial(index)}>✕</Button>}
    >
      <Space direction="vertical" style={{ width: '100%' }}>
        <label className="designer-field">
          Name
          <Input value={f.id} onChange={(e) => model.updateFiducial(index, { id: e.target.value })} />
        </label>
        <label className="designer-field">
          Error Zone (px)
          <InputNumber min={0} value={f.error_zone} onChange={(v) => model.updateFiducial(index, { error_zone: v })} style={{ width: '100%' }} />
        </label>
        {button}
      </Space>
    </Card>
  );
}
