// "Already uploaded": the match shown (a pager when there are several), its details and pages,
// with Edit IDs and Remove.
import { useCallback, useState } from 'react';
import { Button, Space, Tag, Typography } from 'antd';
import type { UseQueryResult } from '@tanstack/react-query';
import { PdfPages } from '@/components/pdf';
import { stepZoom } from '@/features/review';
import type { Copy, Template } from '@/features/scan-engine';
import { useFullCopy, useSheetChanges } from '../api';
import { relativeTime } from '../model/relativeTime';
import type { MatchRow } from '../model/requests';
import { localDateTime, pagerText, removeQuestion, scannedByText } from '../model/wording';

import { Confirm } from './Confirm';
import { IdDialog } from './IdDialog';
import { Details, Values } from './SideParts';

export interface UploadedSideProps {
  copy: Copy;
  template: Template | null;
  label(id: string): string;
  online: boolean;
  lookup: UseQueryResult<MatchRow[]>;
  running: boolean;
  onRemovedOnly(): void; // the only match was removed: the scan takes its place
}

export function UploadedSide({ copy, template, label, online, lookup, running, onRemovedOnly }: UploadedSideProps) {
  const [index, setIndex] = useState(0);
  const [editing, setEditing] = useState(false);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [zoom, setZoom] = useState(1);
  const changes = useSheetChanges();
  const matches = lookup.data ?? [];
  const match: MatchRow | undefined = matches[Math.min(index, matches.length - 1)];
  const name = match?.full_copy_name || 'Uploaded copy';
  const values = Object.fromEntries((copy.result?.fields ?? []).map((f) => [f.field_id, f.value ?? '']));
  const now = Date.now();
  const uploadedWhen = relativeTime(match?.created_at, now);
  const pdf = useFullCopy(match?.uuid ?? null);
  const loadPdf = useCallback(() => (pdf.data ? Promise.resolve(pdf.data) : Promise.reject(new Error('no pdf'))), [pdf.data]);

  let pages;
  if (!online) pages = "Can't reach Lumora, so the uploaded copy can't be shown. You can still decide.";
  else if (lookup.isPending || (lookup.isFetching && !lookup.data)) pages = 'Looking up the uploaded copy…';
  else if (lookup.isError) pages = "Can't load the uploaded copy right now. You can still decide.";
  else if (!match) pages = 'No uploaded copy has these IDs any more. You can upload this scan.';
  else if (pdf.isPending) pages = 'Loading uploaded copy…';
  else if (pdf.isError) pages = "Can't load the uploaded copy right now. You can still decide using the details on the right.";

  const remove = async () => {
    if (!match) return;
    setAsking(false);
    setBusy(true);
    const only = matches.length === 1;
    try {
      await changes.remove(match.uuid);
    } catch {
      setBusy(false);
      return; // the API client showed why; nothing changed here
    }
    setBusy(false);
    setIndex(0);
    void changes.refresh();
    if (only) onRemovedOnly();
  };

  const disabled = running || busy || !match;
  return (
    <section className="duplicate-side" aria-label="Already uploaded">
      <Typography.Text className="duplicate-caption duplicate-caption-uploaded">Already uploaded</Typography.Text>
      <Typography.Text strong>{lookup.isFetching && !lookup.data ? 'Looking it up…' : name}</Typography.Text>
      <Details
        rows={[
          ['Scanned by', scannedByText(match)],
          ['Scanned', localDateTime(match?.scanned_at)],
          ['Uploaded', match?.created_at ? `${localDateTime(match.created_at)}${uploadedWhen ? ` (${uploadedWhen})` : ''}` : '—'],
        ]}
      />
      <Tag color="green" bordered={false} className="status-pill">
        Uploaded
      </Tag>
      <Values fields={(copy.result?.fields ?? []).map((f) => [label(f.field_id), f.value ?? ''])} />
      <Space wrap>
        <Button disabled={disabled} onClick={() => setEditing(true)}>
          Edit IDs
        </Button>
        <Button danger disabled={disabled} onClick={() => setAsking(true)}>
          Remove
        </Button>
      </Space>
      {matches.length > 1 && match && (
        <div className="duplicate-pager">
          <Button size="small" disabled={index === 0} onClick={() => setIndex((i) => i - 1)}>
            Previous match
          </Button>
          <Typography.Text>{pagerText(index, matches.length, match, relativeTime(match.created_at, now))}</Typography.Text>
          <Button size="small" disabled={index >= matches.length - 1} onClick={() => setIndex((i) => i + 1)}>
            Next match
          </Button>
        </div>
      )}
      <div className="duplicate-pages">
        <Space className="page-viewer-controls">
          <Button size="small" aria-label="Zoom out" onClick={() => setZoom((z) => stepZoom(z, -1))} disabled={zoom <= 0.25}>
            −
          </Button>
          <Button size="small" type="text" title="Reset zoom" onClick={() => setZoom(1)}>
            {`${Math.round(zoom * 100)}%`}
          </Button>
          <Button size="small" aria-label="Zoom in" onClick={() => setZoom((z) => stepZoom(z, 1))} disabled={zoom >= 3}>
            +
          </Button>
        </Space>
        <div className="page-viewer-scroll">
          {pages ? (
            <Typography.Text type="secondary">{pages}</Typography.Text>
          ) : (
            <div style={{ width: `${zoom * 100}%` }}>
              <PdfPages
                key={match?.uuid}
                load={loadPdf}
                fitWidth
                loadingText="Loading uploaded copy…"
                errorText="Can't load the uploaded copy right now. You can still decide using the details on the right."
                onError={(e) => console.error('[UploadedCopyPreview] failed to open pdf:', e)}
              />
            </div>
          )}
        </div>
      </div>
      <Confirm
        open={asking}
        title="Remove this uploaded copy?"
        text={removeQuestion(name, matches.length === 1)}
        okText="Remove"
        danger
        onCancel={() => setAsking(false)}
        onOk={() => void remove()}
      />
      {editing && match && (
        <IdDialog
          title="Edit the uploaded copy's IDs"
          note={`${name} keeps its pages; only the values saved for it change.`}
          template={template}
          start={values}
          onSave={async (changed) => {
            await changes.correct(match.uuid, changed);
            setIndex(0);
            void changes.refresh();
          }}
          onClose={() => setEditing(false)}
        />
      )}
    </section>
  );
}
