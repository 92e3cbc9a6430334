import { Button, Card, Input, InputNumber, Select, Space } from 'antd';
import { memo } from 'react';
import type { DesignerModel } from '../model/designer';
import { MAX_COLUMNS, MAX_ROWS } from '../model/template';
import { SYSTEM_LABELS, type Corner, type GridDraft } from '../model/types';

const CORNER_TEXT: Record<Corner, { set: string; clicking: string; unset: string }> = {
  top_left: { set: 'Set Top Left', clicking: 'Click Top Left…', unset: 'Unset Top Left' },
  bottom_right: { set: 'Set Bottom Right', clicking: 'Click Bottom Right…', unset: 'Unset Bottom Right' },
};

interface Props {
  model: DesignerModel;
  grid: GridDraft;
  index: number;
  // The corner being placed on this grid, if any.
  placingCorner: Corner | null;
  canPlace: boolean;
}

// Memoised: only a change of this grid or of placing re-renders the card (not a zoom step).
export const GridCard = memo(function GridCard({ model, grid: g, index, placingCorner, canPlace }: Props) {
  const cornerButton = (corner: Corner) => {
    const text = CORNER_TEXT[corner];
    const placing = placingCorner === corner;
    if (placing) return <Button onClick={() => model.stopPlacing()}>{text.clicking}</Button>;
    if (g[corner]) return <Button disabled={!canPlace} onClick={() => model.clearCorner(index, corner)}>{text.unset}</Button>;
    return <Button disabled={!canPlace} onClick={() => model.startPlacing({ kind: 'field', index, corner })}>{text.set}</Button>;
  };
  const count = (label: string, key: 'columns' | 'rows' | 'bubble_width', max?: number) => (
    <label className="designer-field">
      {label}
      <InputNumber
        min={1}
        max={max}
        precision={key === 'bubble_width' ? undefined : 0}
        value={g[key]}
        onChange={(v) => model.updateField(index, { [key]: v })}
        style={{ width: '100%' }}
      />
    </label>
  );

  return (
    <Card
      size="small"
      role="group"
      aria-label={`Bubble Grid ${index + 1}`}
      title={
        <Space>
          <span>{index + 1}</span>
          <span>Bubble Grid</span>
          <span>{`${g.columns ?? ''}×${g.rows ?? ''}`}</span>
        </Space>
      }
      extra={<Button size="small" type="text" danger aria-label={`Remove bubble grid ${index + 1}`} onClick={() => model.removeField(index)}>✕</Button>}
    >
      <Space direction="vertical" style={{ width: '100%' }}>
        <label className="designer-field">
          Field ID
          <Input placeholder="roll_number" value={g.id} onChange={(e) => model.updateField(index, { id: e.target.value })} />
        </label>
        <label className="designer-field">
            System Label
            <Select
              aria-label="System Label"
              allowClear
              placeholder="None"
              options={SYSTEM_LABELS}
              value={g.system_label ?? undefined}
              onChange={(v) => model.updateField(index, { system_label: v ?? null })}
            />
          <span className="designer-hint">Marks this grid as a field the system relies on — leave unset for a regular answer field.</span>
        </label>
        <Space.Compact block>
          {count('Columns', 'columns', MAX_COLUMNS)}
          {count('Rows', 'rows', MAX_ROWS)}
          {count('Bubble W', 'bubble_width')}
        </Space.Compact>
        <label className="designer-field">
          Row Labels
          <Select
            aria-label="Row Labels"
            mode="tags"
            open={false}
            tokenSeparators={[',']}
            maxCount={Math.max(0, g.rows ?? 0)}
            placeholder="Type a value, press Enter"
            value={g.labels}
            onChange={(v: string[]) => model.setLabels(index, v)}
          />
          <span className="designer-hint">One value per row, in order — e.g. digits 0-9</span>
        </label>
        <Space wrap>
          {cornerButton('top_left')}
          {cornerButton('bottom_right')}
        </Space>
      </Space>
    </Card>
  );
});
