// "Edit IDs" of either side: one input per template field, exactly `columns` digits each. Only the
// values that changed are saved; with none changed the dialog just closes. It stays open when
// saving fails.
import { useState } from 'react';
import { Form, Input, Modal, Typography } from 'antd';
import { fieldLabel } from '@/features/review';
import type { Template } from '@/features/scan-engine';
import { changedIds, idError } from '../model/idForm';

export interface IdDialogProps {
  title: string;
  note: string;
  template: Template | null;
  start: Record<string, string>;
  onSave(changes: Record<string, string>): Promise<void>; // rejects when saving failed
  onClose(): void;
}

export function IdDialog({ title, note, template, start, onSave, onClose }: IdDialogProps) {
  const fields = template?.fields ?? [];
  const [values, setValues] = useState<Record<string, string>>(() => Object.fromEntries(fields.map((f) => [f.id, start[f.id] ?? ''])));
  const [tried, setTried] = useState(false);
  const [saving, setSaving] = useState(false);
  const errors = Object.fromEntries(fields.map((f) => [f.id, idError(values[f.id] ?? '', f.columns)]));

  const save = async () => {
    setTried(true);
    if (Object.values(errors).some(Boolean)) return;
    const changes = changedIds(start, values);
    if (Object.keys(changes).length === 0) return onClose();
    setSaving(true);
    try {
      await onSave(changes);
      onClose();
    } catch {
      // The message is shown by whoever saved; the dialog stays for another try.
    } finally {
      setSaving(false);
    }
  };

  return (
    <Modal open width={420} title={title} okText="Save" onOk={() => void save()} confirmLoading={saving} onCancel={onClose}>
      <Typography.Paragraph type="secondary">{note}</Typography.Paragraph>
      <Form layout="vertical" onFinish={() => void save()}>
        {fields.map((f) => (
          <Form.Item
            key={f.id}
            label={fieldLabel(template, f.id)}
            required
            validateStatus={tried && errors[f.id] ? 'error' : undefined}
            help={tried ? errors[f.id] : undefined}
          >
            <Input
              inputMode="numeric"
              maxLength={f.columns}
              value={values[f.id]}
              aria-label={fieldLabel(template, f.id)}
              onChange={(e) => setValues((v) => ({ ...v, [f.id]: e.target.value.replace(/\s+/g, '') }))}
              onPressEnter={() => void save()}
            />
          </Form.Item>
        ))}
      </Form>
    </Modal>
  );
}
