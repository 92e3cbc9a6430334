// "This scan": the new scan's details, values and pages, with Discard, Edit IDs and Accept.
import { useState } from 'react';
import { Button, Space, Typography } from 'antd';
import { PageViewer, StatusPill } from '@/features/review';
import type { Copy, Template } from '@/features/scan-engine';
import { Confirm } from './Confirm';
import { IdDialog } from './IdDialog';
import { Details, Values } from './SideParts';
import { localDateTime, scanSideScannedBy } from '../model/wording';
import { useAuth } from '@/lib/auth-state';

export interface ScanSideProps {
  copy: Copy;
  template: Template | null;
  label(id: string): string;
  running: boolean;
  noMatch: boolean; // the lookup finished without a match: Accept asks nothing
  onAccept(): void;
  onDiscard(): Promise<void>;
  onSaveIds(changes: Record<string, string>): Promise<void>;
}

export function ScanSide({ copy, template, label, running, noMatch, onAccept, onDiscard, onSaveIds }: ScanSideProps) {
  const { data: user } = useAuth();
  const [ask, setAsk] = useState<'discard' | 'accept' | null>(null);
  const [editing, setEditing] = useState(false);
  const values = Object.fromEntries((copy.result?.fields ?? []).map((f) => [f.field_id, f.value ?? '']));
  return (
    <section className="duplicate-side" aria-label="This scan">
      <Typography.Text className="duplicate-caption duplicate-caption-scan">This scan</Typography.Text>
      <Typography.Text strong>{copy.fileName}</Typography.Text>
      <Details
        rows={[
          ['Scanned by', scanSideScannedBy(copy.scannedBy, user)],
          ['Scanned', localDateTime(copy.scannedAt)],
          ...(copy.result ? [['Alignment', `${Math.round(copy.result.alignment_confidence * 100)}%`] as [string, string]] : []),
        ]}
      />
      <StatusPill status={copy.status} />
      <Values fields={(copy.result?.fields ?? []).map((f) => [label(f.field_id), f.value ?? ''])} />
      <Space wrap>
        <Button danger disabled={running} onClick={() => setAsk('discard')}>
          Discard
        </Button>
        <Button disabled={running} onClick={() => setEditing(true)}>
          Edit IDs
        </Button>
        <Button type="primary" disabled={running} onClick={() => (noMatch ? onAccept() : setAsk('accept'))}>
          Accept
        </Button>
      </Space>
      <div className="duplicate-pages">
        <PageViewer copy={copy} zoomReset />
      </div>
      <Confirm
        open={ask === 'discard'}
        title="Discard this scan?"
        text="It is moved to Rejected and nothing is uploaded. The uploaded copy stays."
        okText="Discard"
        danger
        onCancel={() => setAsk(null)}
        onOk={() => {
          setAsk(null);
          void onDiscard();
        }}
      />
      <Confirm
        open={ask === 'accept'}
        title="Accept anyway?"
        text="It moves to the Upload queue, so this scan and the uploaded copy both go to evaluation. Only do this if they really are different papers."
        okText="Accept anyway"
        onCancel={() => setAsk(null)}
        onOk={() => {
          setAsk(null);
          onAccept();
        }}
      />
      {editing && (
        <IdDialog
          title="Edit this scan's IDs"
          note="Corrects what was read from this scan. It stays here, compared again with the new IDs."
          template={template}
          start={values}
          onSave={onSaveIds}
          onClose={() => setEditing(false)}
        />
      )}
    </section>
  );
}
