import { Button, Card, Input, InputNumber, Space, Typography } from 'antd';
import { memo } from 'react';
import type { DesignerModel } from '../model/designer';
import type { FiducialDraft } from '../model/types';

interface Props {
  model: DesignerModel;
  fiducial: FiducialDraft;
  index: number;
  placing: boolean;
  detecting: boolean;
  canPlace: boolean;
}

// Memoised: only a change of this fiducial or of placing re-renders the card (not a zoom step).
export const FiducialCard = memo(function FiducialCard({ model, fiducial: f, index, placing, detecting, canPlace }: Props) {
  let button;
  if (placing && detecting) button = <Button disabled>Detecting…</Button>;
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
});
