import { useEffect, useState } from 'react';
import { Alert, Avatar, Button, DatePicker, Drawer, Form, Input, Space, Spin, Switch, Typography } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { notices } from '@/lib/notices';
import { getWindow, saveWindow, searchEmployees, searchPolicies, type Choice } from '../api';
import { fromDateProblem, nameProblem, toDateProblem } from '../model/rules';
import { loadWindow, type WindowLoad } from '../model/windowLoad';
import { ChoiceSelect } from './ChoiceSelect';

interface FormValues {
  name: string;
  short_name: string;
  description?: string;
  format_policies: string[];
  from_date?: Dayjs;
  to_date?: Dayjs;
  allocations?: string[];
  can_override_system?: boolean;
}

const DATE_FORMAT = 'YYYY-MM-DD';
const text = (d?: Dayjs) => (d ? d.format(DATE_FORMAT) : undefined);

const pictureOf = (c: Choice) => (typeof c.profile_image === 'string' ? c.profile_image : c.profile_image?.url);

function EmployeeOption({ choice }: { choice: Choice }) {
  return (
    <Space>
      <Avatar size="small" src={pictureOf(choice)}>
        {choice.label.charAt(0)}
      </Avatar>
      <span>{choice.label}</span>
      <Typography.Text type="secondary">
        {choice.code} · {choice.display_designation}
      </Typography.Text>
    </Space>
  );
}

export function WindowDrawer({ uuid, open, onClose, onSaved }: { uuid: string | null; open: boolean; onClose: () => void; onSaved: () => void }) {
  const [form] = Form.useForm<FormValues>();
  const [load, setLoad] = useState<WindowLoad>({ kind: 'loading' });
  const [saving, setSaving] = useState(false);
  const [known, setKnown] = useState<{ policies: Choice[]; employees: Choice[] }>({ policies: [], employees: [] });

  useEffect(() => {
    if (!open) return;
    form.resetFields();
    setKnown({ policies: [], employees: [] });
    if (!uuid) return;
    let cancelled = false;
    setLoad({ kind: 'loading' });
    void loadWindow(uuid, getWindow).then((loaded) => {
      if (cancelled) return;
      setLoad(loaded);
      if (loaded.kind === 'loaded') {
        const w = loaded.detail;
        form.setFieldsValue({
          name: w.name,
          short_name: w.short_name,
          description: w.description,
          format_policies: w.format_policies.map((p) => p.format_policy),
          allocations: w.allocations.map((a) => a.employee),
          from_date: w.from_date ? dayjs(w.from_date, DATE_FORMAT) : undefined,
          to_date: w.to_date ? dayjs(w.to_date, DATE_FORMAT) : undefined,
          can_override_system: Boolean(w.can_override_system),
        });
        setKnown({
          policies: w.format_policies.map((p) => ({ value: p.format_policy, label: p.name ?? p.format_policy })),
          employees: w.allocations.map((a) => ({ value: a.employee, label: a.name ?? a.employee })),
        });
      }
    });
    return () => {
      cancelled = true;
    };
  }, [open, uuid, form]);

  const submit = async (values: FormValues) => {
    if (saving) return;
    setSaving(true);
    const dismiss = notices().loading(uuid ? 'Updating answer sheet scanning window' : 'Creating answer sheet scanning window');
    try {
      await saveWindow(uuid, {
        name: values.name,
        short_name: values.short_name,
        description: values.description ?? '',
        format_policies: values.format_policies,
        from_date: text(values.from_date)!,
        to_date: text(values.to_date)!,
        allocations: values.allocations ?? [],
        can_override_system: Boolean(values.can_override_system),
      });
      onSaved();
    } catch {
      // The server client showed the notice; the drawer stays open with the values.
    } finally {
      dismiss();
      setSaving(false);
    }
  };

  const dateRule = (which: 'from' | 'to') => ({
    validator: async () => {
      const from = text(form.getFieldValue('from_date'));
      const to = text(form.getFieldValue('to_date'));
      const problem = which === 'from' ? fromDateProblem(from, to) : toDateProblem(from, to);
      if (problem) throw new Error(problem);
    },
  });

  const failed = uuid !== null && load.kind === 'failed' ? load.message : null;
  return (
    <Drawer
      open={open}
      onClose={onClose}
      width={520}
      destroyOnHidden
      title={uuid ? 'Update Answer Sheet Scanning Window' : 'Create Answer Sheet Scanning Window'}
      footer={
        failed === null && (
          <Button type="primary" onClick={() => form.submit()} loading={saving} disabled={uuid !== null && load.kind !== 'loaded'} block>
            {uuid ? 'Update' : 'Create'}
          </Button>
        )
      }
    >
      <Typography.Paragraph type="secondary">
        Answer sheet scanning windows configure the active date range, format policy, and allocated employees used for scanning answer sheets.
      </Typography.Paragraph>
      {failed !== null && <Alert type="error" showIcon message={failed} />}
      {/* Kept mounted (the form instance stays connected) but hidden when loading failed. */}
      <div hidden={failed !== null}>
        <Spin spinning={uuid !== null && load.kind === 'loading'}>
          <Form form={form} layout="vertical" onFinish={submit} aria-label="Scanning window">
            <Form.Item
              label="Name"
              name="name"
              rules={[
                { required: true, message: 'Enter a valid name' },
                {
                  validator: async (_r, v: string) => {
                    if (nameProblem(v, 'Enter a valid name')) throw new Error('Enter a valid name');
                  },
                },
              ]}
            >
              <Input placeholder="Enter name" maxLength={255} />
            </Form.Item>
            <Form.Item
              label="Short Name"
              name="short_name"
              rules={[
                { required: true, message: 'Enter a valid short name' },
                {
                  validator: async (_r, v: string) => {
                    if (nameProblem(v, 'Enter a valid short name')) throw new Error('Enter a valid short name');
                  },
                },
              ]}
            >
              <Input placeholder="Enter short name" maxLength={50} />
            </Form.Item>
            <Form.Item label="Description" name="description">
              <Input.TextArea rows={2} placeholder="Enter description" />
            </Form.Item>
            <Form.Item label="Format Policies" name="format_policies" rules={[{ required: true, message: 'Select at least one format policy' }]}>
              <ChoiceSelect ariaLabel="Format Policies" search={searchPolicies} known={known.policies} placeholder="Select answer sheet format policies" />
            </Form.Item>
            <Form.Item
              label="From Date"
              name="from_date"
              dependencies={['to_date']}
              rules={[{ required: true, message: 'Select from date' }, dateRule('from')]}
            >
              <DatePicker placeholder="Select from date" format={DATE_FORMAT} style={{ width: '100%' }} />
            </Form.Item>
            <Form.Item
              label="To Date"
              name="to_date"
              dependencies={['from_date']}
              rules={[{ required: true, message: 'Select to date' }, dateRule('to')]}
            >
              <DatePicker placeholder="Select to date" format={DATE_FORMAT} style={{ width: '100%' }} />
            </Form.Item>
            <Form.Item label="Allocated Employees" name="allocations">
              <ChoiceSelect
                ariaLabel="Allocated Employees"
                search={searchEmployees}
                known={known.employees}
                placeholder="Select employees"
                debounceMs={500}
                renderOption={(c) => <EmployeeOption choice={c} />}
              />
            </Form.Item>
            <Form.Item label="Can Override System" name="can_override_system" valuePropName="checked">
              <Switch />
            </Form.Item>
          </Form>
        </Spin>
      </div>
    </Drawer>
  );
}
