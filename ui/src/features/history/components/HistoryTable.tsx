// The history's table: rows grouped by minute, a page-1 thumbnail while the table is wide enough.
import { memo, useEffect, useRef, useState } from 'react';
import type { Copy, Template } from '@/features/scan-engine';
import { clockTime, fieldLabel, StatusPill, whatHappened, type ConsoleNav } from '@/features/console';
import { PREVIEW_SCALE, pagePreviews, pdfPathOf } from '@/lib/pagePreviews';
import { copiesWord, minuteGroupHeading, minuteGroups } from '../model/historyList';

// Thumbnails show while the width is not yet known or at least min(1200, 760 + 110 × fields) px.
export const thumbnailsFit = (width: number | null, fieldCount: number) => width === null || width >= Math.min(1200, 760 + 110 * fieldCount);

// True once the element has come within a screen of the visible part of the page (at once where
// the browser cannot tell). Thumbnails wait for it, so a page of 50 rows asks the host for the
// previews of the rows the operator can see, not for all 50 on every keystroke of a search.
function useSeen<T extends Element>() {
  const box = useRef<T>(null);
  const [seen, setSeen] = useState(typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = box.current;
    if (seen || !el) return;
    const watch = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) setSeen(true);
    }, { rootMargin: '100% 0px' });
    watch.observe(el);
    return () => watch.disconnect();
  }, [seen]);
  return [box, seen] as const;
}

function Thumbnail({ copy }: { copy: Copy }) {
  const [src, setSrc] = useState<string | null>(null);
  const [box, seen] = useSeen<HTMLDivElement>();
  const path = pdfPathOf(copy);
  useEffect(() => {
    if (!seen) return;
    let live = true;
    pagePreviews.get(path, PREVIEW_SCALE.thumbnail).then(
      (png) => live && setSrc(`data:image/png;base64,${png}`),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [path, seen]);
  return (
    <div className="history-thumb" ref={box}>
      {src && <img src={src} alt="Page 1" />}
    </div>
  );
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

// One copy's row. Rows are memoized: a search that keeps a row on screen does not draw it again.
const HistoryRow = memo(function HistoryRow({ copy, template, nav, thumbs }: { copy: Copy; template: Template | null; nav: ConsoleNav; thumbs: boolean }) {
  const fields = template?.fields ?? [];
  const review = copy.status === 'review';
  return (
    <tr data-stem={copy.stem}>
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
        {/* A plain button: 50 rows of the library's buttons cost a search keystroke several ms. */}
        <button type="button" className={`history-action${review ? ' history-action-primary' : ''}`} onClick={() => (review ? nav.openCopy(copy) : nav.viewCopy(copy))}>
          {review ? 'Fix' : 'View'}
        </button>
      </td>
    </tr>
  );
});

interface Props {
  // Every matching row; the first `shown` are drawn.
  rows: Copy[];
  shown: number;
  template: Template | null;
  nav: ConsoleNav;
  width: number | null;
}

export function HistoryTable({ rows, shown, template, nav, width }: Props) {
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
      {minuteGroups(rows, shown).map((group) => (
        <tbody key={`${group.minute}-${group.rows[0].stem}`}>
          <tr className="history-minute">
            <td colSpan={columns}>
              {minuteGroupHeading(group, now)} · {copiesWord(group.total)}
            </td>
          </tr>
          {group.rows.map((copy) => (
            <HistoryRow key={copy.stem} copy={copy} template={template} nav={nav} thumbs={thumbs} />
          ))}
        </tbody>
      ))}
    </table>
  );
}
