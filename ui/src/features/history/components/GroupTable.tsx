// The middle of the console while an uploaded group (or "Your uploads") is selected: the server's
// list of the user's sheets, with "Copies" (full and masked PDFs) and "Actions" (Edit IDs, Delete).
import { useState } from 'react';
import { Button, Space, Typography } from 'antd';
import { ServerTable } from '@/components/ServerTable';
import '../history.css';
import { api, FILE_DOWNLOAD_TIMEOUT_MS } from '@/lib/api/client';
import { useEngine, type Template } from '@/features/scan-engine';
import { fieldLabel, type GroupTableSlotProps } from '@/features/console';
import { Confirm, IdDialog, useSheetChanges } from '@/features/duplicates';
import { aggregationField, sheetsWord } from '../model/rail';
import { CopyPdfDialog } from './CopyPdfDialog';

interface SheetRow {
  uuid: string;
  full_copy_name?: string;
  [key: string]: unknown;
}

type Kind = 'full' | 'masked';
const KIND_TITLE: Record<Kind, string> = { full: 'Full copy', masked: 'Masked copy' };
const sheetPath = (uuid: string, kind: Kind) => `/v1/digital_evaluation/scanned_answer_sheet/detail/${encodeURIComponent(uuid)}/${kind}_copy/`;

function Copies({ row, onOpen }: { row: SheetRow; onOpen(title: string, bytes: Uint8Array): void }) {
  const [failed, setFailed] = useState<Kind | null>(null);
  const [busy, setBusy] = useState<Kind | null>(null);
  const open = async (kind: Kind) => {
    setBusy(kind);
    setFailed(null);
    try {
      const answer = await api().request({ method: 'GET', path: sheetPath(row.uuid, kind), silent: true, timeoutMs: FILE_DOWNLOAD_TIMEOUT_MS });
      onOpen(`${KIND_TITLE[kind]} · ${row.full_copy_name ?? ''}`, answer.bytes);
    } catch {
      setFailed(kind);
    } finally {
      setBusy(null);
    }
  };
  return (
    <div>
      <Space size={4} wrap>
        <Button size="small" loading={busy === 'full'} onClick={() => void open('full')}>
          Full
        </Button>
        <Button size="small" loading={busy === 'masked'} onClick={() => void open('masked')}>
          Masked
        </Button>
      </Space>
      {failed && <Typography.Text type="danger">{`Couldn't load the ${KIND_TITLE[failed].toLowerCase()}. Try again.`}</Typography.Text>}
    </div>
  );
}

// Only the fields with a system label can be corrected; each starts from the row's parsed_{label}.
function labelledTemplate(template: Template | null): Template | null {
  return template ? { ...template, fields: (template.fields ?? []).filter((field) => field.system_label) } : null;
}

export function GroupTable({ group }: GroupTableSlotProps) {
  const { format, template } = useEngine();
  const changes = useSheetChanges();
  const [pdf, setPdf] = useState<{ title: string; bytes: Uint8Array } | null>(null);
  const [editing, setEditing] = useState<SheetRow | null>(null);
  const [removing, setRemoving] = useState<SheetRow | null>(null);
  const sessionUuid = format?.uuid ?? '';
  const field = aggregationField(format?.format_policy.aggregation_field, template);
  const all = group.label === 'all';
  const editable = labelledTemplate(template);
  const startOf = (row: SheetRow) => Object.fromEntries((editable?.fields ?? []).map((f) => [f.id, String(row[`parsed_${f.system_label}`] ?? '')]));

  return (
    <div className="group-table">
      <h3>{all ? 'Your uploads' : group.label}</h3>
      <div className="history-caption">
        {`${sheetsWord(group.count)} uploaded`}
        {!all && field ? ` · ${fieldLabel(template, field.id)}` : ''}
      </div>
      <ServerTable<SheetRow>
        size="small"
        listPath={`/v1/digital_evaluation/scanned_answer_sheet/by_format/${sessionUuid}/list/`}
        query={{ label: group.label }}
        extraColumns={[
          { key: '__copies', title: 'Copies', render: (row) => <Copies row={row} onOpen={(title, bytes) => setPdf({ title, bytes })} /> },
          {
            key: '__sheet_actions',
            title: 'Actions',
            render: (row) => (
              <Space size={4} wrap>
                <Button size="small" onClick={() => setEditing(row)}>
                  Edit IDs
                </Button>
                <Button size="small" danger onClick={() => setRemoving(row)}>
                  Delete
                </Button>
              </Space>
            ),
          },
        ]}
      />
      {pdf && <CopyPdfDialog title={pdf.title} bytes={pdf.bytes} onClose={() => setPdf(null)} />}
      {editing && (
        <IdDialog
          title="Edit the uploaded copy's IDs"
          note={`${editing.full_copy_name ?? 'This copy'} keeps its pages; only the values saved for it change.`}
          template={editable}
          start={startOf(editing)}
          onSave={async (values) => {
            await changes.correct(editing.uuid, values);
            await changes.refresh();
          }}
          onClose={() => setEditing(null)}
        />
      )}
      <Confirm
        open={removing !== null}
        title="Remove this uploaded copy?"
        text={`${removing?.full_copy_name || 'This copy'} is taken out of evaluation.`}
        okText="Remove"
        danger
        onOk={() => {
          const row = removing;
          setRemoving(null);
          if (row) void changes.remove(row.uuid).then(changes.refresh, () => undefined);
        }}
        onCancel={() => setRemoving(null)}
      />
    </div>
  );
}
