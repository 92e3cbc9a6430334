// One result field: its label and confidence, a cell per column, the choices of a double mark,
// the note of a blank column, and the value's text box. Read-only editors show none of the
// problems and no choices.
import { forwardRef } from 'react';
import { Input, Radio, Tag, Typography, type InputRef } from 'antd';
import type { ColumnProblem } from '@/features/console';
import type { FieldReading } from '@/features/scan-engine';
import { isUnread, typedValue, withChoice } from '../model/values';

export interface FieldEditorProps {
  label: string;
  reading: FieldReading;
  columns: number; // of the template field (or the reading when the template lost it)
  value: string;
  problems: readonly ColumnProblem[];
  readOnly?: boolean;
  onChange?: (value: string) => void;
}

export const FieldEditor = forwardRef<InputRef, FieldEditorProps>(function FieldEditor(
  { label, reading, columns, value, problems, readOnly = false, onChange },
  ref,
) {
  const shown = readOnly ? [] : problems;
  const problemColumns = new Set(shown.map((p) => p.column));
  const cells = Array.from({ length: columns }, (_, i) => value[i]);
  return (
    <section className="field-editor" aria-label={label}>
      <div className="field-editor-caption">
        <Typography.Text strong>{label}</Typography.Text>
        <Tag color={reading.flagged ? 'warning' : 'default'} bordered={false}>
          {`${Math.round((reading.confidence ?? 0) * 100)}%`}
        </Tag>
      </div>
      <div className="field-editor-cells">
        {cells.map((ch, i) => {
          const unread = isUnread(ch);
          return (
            <span key={i} className={`field-cell${unread || problemColumns.has(i) ? ' field-cell-warn' : ''}`} data-column={i + 1}>
              {unread ? '?' : ch}
            </span>
          );
        })}
      </div>
      {shown.map((problem) =>
        problem.kind === 'double' ? (
          <div key={problem.column} className="field-editor-choice">
            <Typography.Text>{`Column ${problem.column + 1} is`}</Typography.Text>{' '}
            <Radio.Group
              size="small"
              optionType="button"
              value={value[problem.column]}
              aria-label={`Column ${problem.column + 1} is`}
              options={problem.candidates.map((c) => ({ label: c.label, value: c.label }))}
              onChange={(e) => onChange?.(withChoice(value, columns, problem.column, e.target.value as string))}
            />
          </div>
        ) : (
          <Typography.Paragraph key={problem.column} type="warning" className="field-editor-note">
            {`Column ${problem.column + 1} has nothing marked. Type the digit below if you can read it.`}
          </Typography.Paragraph>
        ),
      )}
      <Input
        ref={ref}
        value={value}
        readOnly={readOnly}
        maxLength={columns}
        status={reading.flagged ? 'warning' : undefined}
        aria-label={`${label} value`}
        inputMode="numeric"
        onChange={(e) => onChange?.(typedValue(e.target.value, columns))}
      />
    </section>
  );
});
