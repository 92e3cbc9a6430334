// "Scan folders": the watch folder and the output folder. The window picks them with the native
// folder picker; the browser (no native dialogs) takes a typed path that the host checks.
import { useEffect, useState } from 'react';
import { Button, Drawer, Form, Input, Space } from 'antd';
import { choosePath } from '@/platform/dialogs';
import { isBrowserMode } from '@/platform/host';
import { homeDir } from '@/platform/services';
import { useConsoleEngine } from '../engine';
import { storedFolderPath } from '../model/folderPath';
import { checkTypedFolder } from '../typedFolder';

type Key = 'input' | 'output';
const FIELDS: { key: Key; label: string; required: string; help: string; title: string }[] = [
  { key: 'input', label: 'Watch Folder', required: 'Select a watch folder', help: 'Scanned PDFs dropped here are picked up automatically.', title: 'Select a watch folder' },
  {
    key: 'output',
    label: 'Output Folder',
    required: 'Select an output folder',
    help: 'Accepted/rejected sheets and the upload queue are staged here.',
    title: 'Select an output folder',
  },
];

export function FolderDrawer({ open, onClose }: { open: boolean; onClose(): void }) {
  const engine = useConsoleEngine();
  const typed = isBrowserMode();
  const [values, setValues] = useState<Record<Key, string>>({ input: '', output: '' });
  const [errors, setErrors] = useState<Record<Key, string | null>>({ input: null, output: null });
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setValues({ input: engine.inputFolder ?? '', output: engine.outputFolder ?? '' });
    setErrors({ input: null, output: null });
  }, [open, engine.inputFolder, engine.outputFolder]);

  const stored = async (path: string) => storedFolderPath(path.trim(), await homeDir().catch(() => null));

  const browse = async (key: Key, title: string) => {
    const picked = await choosePath({ title, directory: true }).catch(() => null);
    if (picked) {
      const path = await stored(picked);
      setValues((v) => ({ ...v, [key]: path }));
      setErrors((e) => ({ ...e, [key]: null }));
    }
  };

  const save = async () => {
    const next: Record<Key, string | null> = { input: null, output: null };
    for (const f of FIELDS) if (values[f.key].trim() === '') next[f.key] = f.required;
    if (typed) {
      // The host checks what was typed: it must exist, be a folder, and be readable (watch) or writable (output).
      await Promise.all(
        FIELDS.filter((f) => !next[f.key]).map(async (f) => {
          next[f.key] = await checkTypedFolder(values[f.key].trim(), f.key === 'output' ? 'write' : 'read');
        }),
      );
    }
    setErrors(next);
    if (next.input || next.output) return;
    setSaving(true);
    try {
      await engine.setFolders(await stored(values.input), await stored(values.output));
      onClose();
    } finally {
      setSaving(false);
    }
  };

  return (
    <Drawer
      open={open}
      title="Scan folders"
      placement="right"
      width={420}
      onClose={onClose}
      footer={
        <Button type="primary" loading={saving} onClick={() => void save()}>
          Save
        </Button>
      }
    >
      <Form layout="vertical">
        {FIELDS.map((f) => (
          <Form.Item
            key={f.key}
            label={f.label}
            required
            validateStatus={errors[f.key] ? 'error' : undefined}
            help={errors[f.key] ?? f.help}
          >
            {typed ? (
              <Input
                aria-label={f.label}
                placeholder="Type the folder's full path, e.g. ~/scans"
                value={values[f.key]}
                onChange={(e) => {
                  const value = e.target.value;
                  setValues((v) => ({ ...v, [f.key]: value }));
                }}
              />
            ) : (
              <Space.Compact style={{ width: '100%' }}>
                <Input aria-label={f.label} readOnly placeholder="Select a folder" value={values[f.key]} />
                <Button onClick={() => void browse(f.key, f.title)}>Browse</Button>
              </Space.Compact>
            )}
          </Form.Item>
        ))}
      </Form>
    </Drawer>
  );
}
