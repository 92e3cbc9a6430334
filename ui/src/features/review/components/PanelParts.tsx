// Pieces every panel shares: the header (file name, scan time, status pill), the figures, and the
// read-only field editors.
import { Typography } from 'antd';
import { StatusPill, clockTime, columnProblems, fieldLabel, type ColumnProblem } from '@/features/console';
import type { Copy, DecodeResult, Template } from '@/features/scan-engine';
import type { Figure } from '../model/panelText';
import type { Edits } from '../model/values';
import { FieldEditor } from './FieldEditor';

export function PanelHeader({ copy }: { copy: Copy }) {
  return (
    <header className="review-panel-header">
      <Typography.Text strong className="review-file-name">
        {copy.fileName}
      </Typography.Text>
      <Typography.Text type="secondary">{`Scanned ${clockTime(copy.scannedAt)}`}</Typography.Text>
      <StatusPill status={copy.status} />
    </header>
  );
}

export function Figures({ items }: { items: Figure[] }) {
  return (
    <dl className="review-figures">
      {items.map((f) => (
        <div key={f.label}>
          <dt>{f.label}</dt>
          <dd className={f.warn ? 'review-amber' : undefined}>{f.value}</dd>
        </div>
      ))}
    </dl>
  );
}

export const templateFieldOf = (template: Template | null, id: string) => template?.fields?.find((f) => f.id === id);

export const columnsOf = (template: Template | null, field: DecodeResult['fields'][number]) =>
  templateFieldOf(template, field.field_id)?.columns ?? field.columns?.length ?? 0;

export function problemsOfField(template: Template | null, field: DecodeResult['fields'][number]): ColumnProblem[] {
  return columnProblems(field, templateFieldOf(template, field.field_id));
}

export function ReadOnlyEditors({ result, template, edits = {} }: { result: DecodeResult; template: Template | null; edits?: Edits }) {
  return (
    <>
      {(result.fields ?? []).map((f) => (
        <FieldEditor
          key={f.field_id}
          label={fieldLabel(template, f.field_id)}
          reading={f}
          columns={columnsOf(template, f)}
          value={edits[f.field_id] ?? f.value ?? ''}
          problems={[]}
          readOnly
        />
      ))}
    </>
  );
}
