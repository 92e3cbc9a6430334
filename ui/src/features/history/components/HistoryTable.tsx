// The history's table: rows grouped by minute, a page-1 thumbnail while the table is wide enough.
import { useEffect, useState } from 'react';
import { Button } from 'antd';
import type { Copy, Template } from '@/features/scan-engine';
import { clockTime, fieldLabel, StatusPill, whatHappened, type ConsoleNav } from '@/features/console';
import { pagePreviews, pdfPathOf } from '@/lib/pagePreviews';
import { copiesWord, minuteGroupHeading, minuteGroups } from '../model/historyList';

// Thumbnails show while the width is not yet known or at least min(1200, 760 + 110 × fields) px.
export const thumbnailsFit = (width: number | null, fieldCount: number) => width === null || width >= Math.min(1200, 760 + 110 * fieldCount);

function Thumbnail({ copy }: { copy: Copy }) {
  const [src, setSrc] = useState<string | null>(null);
  const path = pdfPathOf(copy);
  useEffect(() => {
    let live = true;
    pagePreviews.get(path).then(
      (png) => live && setSrc(`data:image/png;base64,${png}`),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [path]);
  return <div className="history-thumb">{src && <img src={src} alt="Page 1" />}</div>;
}

// A field value with its "_" (unread columns) in amber; "—" when empty.
function FieldValue({ value }: { value: string | null | undefined }) {
  if (!value) return <span className="history-empty">—</span>;
  return (
    <span>
      {value.split(/(_+)/).map((part, i) => (part.startsWith('_') ? <span key={i} className="history-unread">{part}</span> : part))}
    </span>
  );
}

interface Props {
  rows: Copy[];
  template: Template | null;
  nav: ConsoleNav;
  width: number | null;
}

export function HistoryTable({ rows, template, nav, width }: Props) {
  const fields = template?.fields ?? [];
  const thumbs = thumbnailsFit(width, fields.length);
  const now = new Date();
  const columns = (thumbs ? 1 : 0) + 4 + fields.length;
  return (
    <table className="history-table">
      <thead>
        <tr>
          {thumbs && <th aria-label="Page 1" />}
          <th>Time</th>
          {fields.map((field) => (
            <th key={field.id}>{fieldLabel(template, field.id)}</th>
          ))}
          <th>Status</th>
          <th>What happened</th>
          <th aria-label="Action" />
        </tr>
      </thead>
      {minuteGroups(rows).map((group) => (
        <tbody key={`${group.minute}-${group.rows[0].stem}`}>
          <tr className="history-minute">
            <td colSpan={columns}>
              {minuteGroupHeading(group, now)} · {copiesWord(group.rows.length)}
            </td>
          </tr>
          {group.rows.map((copy) => (
            <tr key={copy.stem} data-stem={copy.stem}>
              {thumbs && (
                <td>
                  <Thumbnail copy={copy} />
                </td>
              )}
              <td>{clockTime(copy.scannedAt)}</td>
              {fields.map((field) => (
                <td key={field.id}>
                  <FieldValue value={copy.result?.fields?.find((reading) => reading.field_id === field.id)?.value} />
                </td>
              ))}
              <td>
                <StatusPill status={copy.status} />
              </td>
              <td className="history-what">{whatHappened(copy, template)}</td>
              <td>
                {copy.status === 'review' ? (
                  <Button size="small" type="primary" onClick={() => nav.openCopy(copy)}>
                    Fix
                  </Button>
                ) : (
                  <Button size="small" onClick={() => nav.viewCopy(copy)}>
                    View
                  </Button>
                )}
              </td>
            </tr>
          ))}
        </tbody>
      ))}
    </table>
  );
}
