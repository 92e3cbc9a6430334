import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { Button, Drawer, Form, Input, Select, Space, Spin, Typography } from 'antd';
import { notices } from '@/lib/notices';
import { Designer, DesignerModel, checkReferenceMarks, designerHost, hostCommand, systemLabelText, type Template } from '@/features/designer';
import { getPolicy, sendPolicy, uploadBlankPage, type PolicyDetail } from '../api';
import { nameProblem, templateSummary } from '../model/rules';
import { savePolicy } from '../model/savePolicy';
import { MarksDialog, type MarksQuestion } from './MarksDialog';

interface FormValues {
  name: string;
  short_name: string;
  description?: string;
  aggregation_field?: string;
}

interface TemplateShape {
  fiducials: unknown[];
  fields: { id?: unknown; system_label?: unknown }[];
}
const templateShape = (t: unknown): TemplateShape | null =>
  t && typeof t === 'object' && Array.isArray((t as TemplateShape).fiducials) && Array.isArray((t as TemplateShape).fields) ? (t as TemplateShape) : null;

const noSubscribe = () => () => {};

// What the form shows of the designer's template: none while it is incomplete, else the number of
// fiducials and the grids' ids and system labels (the summary and the aggregation choices). The
// same object comes back until one of those changes, so that zooming or editing a mark in the
// designer does not render the whole form (and the designer inside it) again. The save reads the
// full template from the model.
function useDesignerShape(model: DesignerModel | null): TemplateShape | null {
  const last = useRef<{ key: string; shape: TemplateShape | null } | null>(null);
  const snapshot = useCallback(() => {
    const template = model?.template() ?? null;
    const shape = template && { fiducials: template.fiducials, fields: template.fields.map((f) => ({ id: f.id, system_label: f.system_label })) };
    const key = JSON.stringify(shape && { fiducials: shape.fiducials.length, fields: shape.fields });
    if (last.current?.key !== key) last.current = { key, shape };
    return last.current.shape;
  }, [model]);
  return useSyncExternalStore(model?.store.subscribe ?? noSubscribe, snapshot);
}

const nameRule = (message: string) => ({
  validator: async (_r: unknown, v: string) => {
    if (nameProblem(v, message)) throw new Error(message);
  },
});

export function PolicyDrawer({ uuid, open, onClose, onSaved }: { uuid: string | null; open: boolean; onClose: () => void; onSaved: () => void }) {
  const [form] = Form.useForm<FormValues>();
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [stored, setStored] = useState<PolicyDetail | null>(null);
  const [model, setModel] = useState<DesignerModel | null>(null);
  const [designerOpen, setDesignerOpen] = useState(false);
  const [question, setQuestion] = useState<MarksQuestion | null>(null);
  const designerShape = useDesignerShape(model);
  const busy = useRef(false);

  // Every opening (and every other policy) starts from the server's record and a fresh designer.
  useEffect(() => {
    if (!open) return;
    form.resetFields();
    setStored(null);
    setModel(null);
    setDesignerOpen(false);
    if (!uuid) return;
    let cancelled = false;
    setLoading(true);
    getPolicy(uuid)
      .then((p) => {
        if (cancelled) return;
        setStored(p);
        form.setFieldsValue({ name: p.name, short_name: p.short_name, description: p.description, aggregation_field: p.aggregation_field ?? undefined });
      })
      .catch(() => {})
      .finally(() => !cancelled && setLoading(false));
    return () => {
      cancelled = true;
    };
  }, [open, uuid, form]);

  const shape = model ? designerShape : templateShape(stored?.template ?? null);

  const openDesigner = () => {
    let m = model;
    if (!m) {
      m = new DesignerModel(designerHost, stored?.template ?? undefined);
      setModel(m);
    }
    setDesignerOpen(true);
    return m;
  };

  const submit = async (values: FormValues) => {
    if (busy.current) return;
    busy.current = true;
    setSaving(true);
    try {
      const outcome = await savePolicy(
        {
          notices: notices(),
          send: sendPolicy,
          uploadBlank: uploadBlankPage,
          checkMarks: (t: Template) => checkReferenceMarks(hostCommand, model!.state.scanPath!, t),
          askAboutMarks: (check) => new Promise((answer) => setQuestion({ check, answer: (c) => (setQuestion(null), answer(c)) })),
        },
        {
          uuid,
          fields: {
            name: values.name,
            short_name: values.short_name,
            description: values.description ?? '',
            aggregation_field: values.aggregation_field ?? null,
          },
          template: model ? model.template() : null,
          storedTemplate: model ? undefined : (stored?.template ?? undefined),
          blankPng: model ? model.previewBase64() : null,
        },
      );
      if (outcome === 'saved') onSaved();
      if (outcome === 'load-unmarked') void openDesigner().chooseScan();
    } finally {
      busy.current = false;
      setSaving(false);
    }
  };

  const fieldOptions = (shape?.fields ?? []).map((f) => {
    const id = String(f.id ?? '');
    const label = systemLabelText(typeof f.system_label === 'string' ? f.system_label : null);
    return { value: id, label: label ? `${id} — ${label}` : id };
  });

  return (
    <Drawer
      open={open}
      onClose={onClose}
      width={520}
      destroyOnHidden
      title={uuid ? 'Update Answer Sheet Format Policy' : 'Create Answer Sheet Format Policy'}
      footer={
        <Button type="primary" onClick={() => form.submit()} loading={saving} block>
          {uuid ? 'Update' : 'Create'}
        </Button>
      }
    >
      <Typography.Paragraph type="secondary">
        Answer sheet format policies define the answer-sheet layout (fiducials, fields, page size) used when scanning submissions.
      </Typography.Paragraph>
      <Spin spinning={loading}>
        <Form form={form} layout="vertical" onFinish={submit} aria-label="Format policy">
          <Form.Item label="Name" name="name" rules={[{ required: true, message: 'Enter a valid name' }, nameRule('Enter a valid name')]}>
            <Input placeholder="Enter name" maxLength={255} />
          </Form.Item>
          <Form.Item
            label="Short Name"
            name="short_name"
            rules={[{ required: true, message: 'Enter a valid short name' }, nameRule('Enter a valid short name')]}
          >
            <Input placeholder="Enter short name" maxLength={50} />
          </Form.Item>
          <Form.Item label="Description" name="description">
            <Input.TextArea rows={2} placeholder="Enter description" />
          </Form.Item>
          <Form.Item label="Answer Sheet Template">
            <Space className="template-box" style={{ justifyContent: 'space-between', width: '100%', border: '1px solid #eee', padding: 8, borderRadius: 6 }}>
              <Typography.Text aria-label="Template summary">{templateSummary(shape)}</Typography.Text>
              <Button onClick={openDesigner}>{shape ? 'Edit Template' : 'Design Template'}</Button>
            </Space>
          </Form.Item>
          <Form.Item
            label="Aggregation Field"
            name="aggregation_field"
            extra="Groups scanned sheets by this field's decoded value on the scanning page's Completed tab."
          >
            <Select
              aria-label="Aggregation Field"
              allowClear
              disabled={!shape}
              placeholder={shape ? 'Select a field to group scans by' : 'Configure the template first'}
              options={fieldOptions}
            />
          </Form.Item>
        </Form>
      </Spin>
      <Drawer
        open={designerOpen}
        onClose={() => setDesignerOpen(false)}
        width="100%"
        title="Answer Sheet Template Designer"
        styles={{ body: { display: 'flex', flexDirection: 'column', minHeight: 0 } }}
      >
        {model && <Designer model={model} onSave={() => setDesignerOpen(false)} />}
      </Drawer>
      <MarksDialog question={question} />
    </Drawer>
  );
}
