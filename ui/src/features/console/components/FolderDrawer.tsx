// "Scan folders": the watch folder and the output folder. The window picks them with the native
// folder picker; the browser (no native dialogs) takes typed paths that the host checks.
import { useEffect, useState } from 'react';
import { Button, Drawer, Form, Input } from 'antd';
import { chooseFolder, folderProblem } from '@/platform/dialogs';
import { isBrowserMode } from '@/platform/host';
import { homeDir } from '@/platform/services';
import { toStoredFolder, useEngine } from '@/features/scan-engine';

type Key = 'inputFolder' | 'outputFolder';
const FIELDS: { key: Key; label: string; required: string; help: string; example: string }[] = [
  { key: 'inputFolder', label: 'Watch Folder', required: 'Select a watch folder', help: 'Scanned PDFs dropped here are picked up automatically.', example: '~/scans' },
  {
    key: 'outputFolder',
    label: 'Output Folder',
    required: 'Select an output folder',
    help: 'Accepted/rejected sheets and the upload queue are staged here.',
    example: '~/scan-output',
  },
];
const NONE: Record<Key, string | null> = { inputFolder: null, outputFolder: null };

async function stored(path: string) {
  const home = await homeDir().catch(() => '');
  return toStoredFolder(path.trim(), home);
}

export function FolderDrawer({ open, onClose }: { open: boolean; onClose(): void }) {
  const engine = useEngine();
  const typed = isBrowserMode();
  const [values, setValues] = useState<Record<Key, string>>({ inputFolder: '', outputFolder: '' });
  const [errors, setErrors] = useState(NONE);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!open) return;
    setValues({ inputFolder: engine.inputFolder ?? '', outputFolder: engine.outputFolder ?? '' });
    setErrors(NONE);
  }, [open, engine.inputFolder, engine.outputFolder]);

  const browse = async (key: Key, required: string) => {
    const picked = await chooseFolder({ title: required, need: 'readwrite' }).catch(() => null);
    if (!picked) return;
    const path = await stored(picked);
    setValues((v) => ({ ...v, [key]: path }));
    setErrors((e) => ({ ...e, [key]: null }));
  };

  const save = async () => {
    setSaving(true);
    try {
      const next = { ...NONE };
      for (const f of FIELDS) if (values[f.key].trim() === '') next[f.key] = f.required;
      // A typed path must exist and be a folder this station can list and write (PDFs are moved
      // out of the watch folder; items are written into the output folder).
      if (typed) {
        for (const f of FIELDS) if (!next[f.key]) next[f.key] = await folderProblem(values[f.key], 'readwrite');
      }
      setErrors(next);
      if (next.inputFolder || next.outputFolder) return;
      await engine.setFolders({ inputFolder: await stored(values.inputFolder), outputFolder: await stored(values.outputFolder) });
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
      <Form layout="vertical" requiredMark>
        {FIELDS.map((f) => (
          <Form.Item key={f.key} label={f.label} required validateStatus={errors[f.key] ? 'error' : undefined} help={errors[f.key] ?? f.help}>
            {/* Paths wrap onto more lines rather than being cut: two folders of one exam often
                differ only in their last part. */}
            {typed ? (
              <Input.TextArea
                aria-label={f.label}
                autoSize={{ minRows: 1, maxRows: 4 }}
                placeholder={`Type the folder's path, for example ${f.example}`}
                value={values[f.key]}
                onChange={(e) => {
                  const value = e.target.value.replace(/[\r\n]/g, '');
                  setValues((v) => ({ ...v, [f.key]: value }));
                  setErrors((er) => ({ ...er, [f.key]: null }));
                }}
                onPressEnter={(e) => {
                  e.preventDefault();
                  void save();
                }}
              />
            ) : (
              <div className="folder-choice">
                <Input.TextArea aria-label={f.label} readOnly autoSize={{ minRows: 1, maxRows: 4 }} placeholder="Select a folder" value={values[f.key]} />
                <Button onClick={() => void browse(f.key, f.required)}>Browse</Button>
              </div>
            )}
          </Form.Item>
        ))}
      </Form>
    </Drawer>
  );
}
