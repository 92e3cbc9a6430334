// The scan feed: this session's copies (or today's, or the uncategorized ones), newest first.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Empty, Pagination, Tag } from 'antd';
import { useEngine } from '@/features/scan-engine';
import { clockTime, fieldLabel, whatHappened } from '../model/copyText';
import type { Copy } from '../model/copyTypes';
import { emptyFeedText, feedRows, feedTitle, filterRows, pageOf, PAGE_SIZE, type FeedFilter } from '../model/feed';
import type { ConsoleNav } from '../slots';
import { tallyOf } from '../model/tally';
import { StatusPill } from './StatusPill';

interface Props {
  nav: ConsoleNav;
  uncategorized: boolean;
  filter: FeedFilter;
  setFilter(f: FeedFilter): void;
  selectedStem: string | null;
  setSelectedStem(stem: string | null): void;
}

const HIGHLIGHT_MS = 1600;
const FILTERS: { key: FeedFilter; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'review', label: 'Review' },
  { key: 'rejected', label: 'Rejected' },
];

// Stems that appeared after the feed first showed, each highlighted for a moment.
function useFreshRows(rows: Copy[], loaded: boolean) {
  const seen = useRef<Set<string> | null>(null);
  const [fresh, setFresh] = useState<Set<string>>(new Set());
  const timers = useRef(new Set<number>());
  useEffect(() => {
    if (!loaded) return;
    if (seen.current === null) {
      seen.current = new Set(rows.map((r) => r.stem));
      return;
    }
    const added = rows.filter((r) => !seen.current!.has(r.stem)).map((r) => r.stem);
    if (added.length === 0) return;
    for (const stem of added) seen.current.add(stem);
    setFresh((prev) => new Set([...prev, ...added]));
    // The effect runs again on every render (the rows are rebuilt each time), so its timers are
    // not tied to one run: each highlight ends on its own, and only leaving the page cancels them.
    const id = window.setTimeout(() => {
      timers.current.delete(id);
      setFresh((prev) => new Set([...prev].filter((s) => !added.includes(s))));
    }, HIGHLIGHT_MS);
    timers.current.add(id);
  }, [rows, loaded]);
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach((id) => window.clearTimeout(id));
  }, []);
  return fresh;
}

export function ScanFeed({ nav, uncategorized, filter, setFilter, selectedStem, setSelectedStem }: Props) {
  const engine = useEngine();
  const [page, setPage] = useState(1);
  const hasSession = engine.session !== null;
  // The rows change only with the engine's lists (or the day): a new array on every render would
  // have the feed filter and count thousands of copies again each time.
  const today = new Date().toDateString();
  const base = useMemo(
    () => feedRows({ uncategorized, copies: engine.copies, sessionCopies: engine.sessionCopies, hasSession, now: new Date() }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `today` stands for the date feedRows reads
    [uncategorized, engine.copies, engine.sessionCopies, hasSession, today],
  );
  const rows = filterRows(base, filter);
  const shown = pageOf(rows, page);
  const fresh = useFreshRows(base, engine.copiesLoaded);
  const fields = engine.template?.fields ?? [];
  const { title, caption } = feedTitle({ uncategorized, hasSession });
  const showNow = Boolean(engine.readingFile) && shown.page === 1 && !uncategorized && filter === 'all';
  const empty = emptyFeedText({ uncategorized, hasSession }, filter);
  const tally = tallyOf(base).byStatus;
  const countOf = (f: FeedFilter) => (f === 'all' ? base.length : tally[f]);

  useEffect(() => setPage(1), [filter, uncategorized]);

  const valueCell = (copy: Copy, fieldId: string) => {
    const value = copy.result?.fields.find((f) => f.field_id === fieldId)?.value ?? '';
    if (value === '') return '—';
    return <span className={value.includes('_') ? 'value-unread' : undefined}>{value}</span>;
  };

  return (
    <section className="scan-feed" aria-label={title}>
      <header className="feed-header">
        <div>
          <h3>{title}</h3>
          <span className="feed-caption">{caption}</span>
        </div>
        <div className="feed-tools">
          {FILTERS.map((f) => (
            <Tag.CheckableTag key={f.key} checked={filter === f.key} onChange={() => setFilter(f.key)}>
              {f.label} {countOf(f.key)}
            </Tag.CheckableTag>
          ))}
          <Button type="link" size="small" onClick={nav.showHistory}>
            Full history →
          </Button>
        </div>
      </header>
      {rows.length === 0 && !showNow ? (
        <Empty className="feed-empty" description={<><strong>{empty.title}</strong><div>{empty.text}</div></>} />
      ) : (
        <div className="feed-table-wrap">
          <table className="feed-table">
            <thead>
              <tr>
                <th style={{ width: 64 }}>Time</th>
                {fields.map((f) => (
                  <th key={f.id}>{fieldLabel(engine.template, f.id)}</th>
                ))}
                <th style={{ width: 112 }}>Status</th>
                <th>What happened</th>
              </tr>
            </thead>
            <tbody>
              {showNow && (
                <tr className="feed-now" data-testid="feed-now">
                  <td>Now</td>
                  <td colSpan={Math.max(1, fields.length)}>{engine.readingFile}</td>
                  <td>
                    <Tag color="processing" bordered={false}>
                      Reading
                    </Tag>
                  </td>
                  <td>Finding marks &amp; bubbles…</td>
                </tr>
              )}
              {shown.rows.map((copy) => {
                const tone = copy.status === 'review' ? 'amber' : copy.status === 'rejected' || copy.status === 'failed' ? 'red' : '';
                return (
                  <tr
                    key={copy.stem}
                    className={[copy.stem === selectedStem ? 'selected' : '', fresh.has(copy.stem) ? 'fresh' : ''].join(' ')}
                    data-stem={copy.stem}
                    onClick={() => {
                      if (copy.stem === selectedStem) {
                        setSelectedStem(null);
                        return;
                      }
                      setSelectedStem(copy.stem);
                      nav.openCopy(copy);
                    }}
                  >
                    <td>{clockTime(copy.scannedAt)}</td>
                    {fields.map((f) => (
                      <td key={f.id}>{valueCell(copy, f.id)}</td>
                    ))}
                    <td>
                      <StatusPill status={copy.status} />
                    </td>
                    <td className={tone ? `tone-${tone}` : undefined}>{whatHappened(copy, engine.template)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
      )}
      {rows.length > PAGE_SIZE && (
        <footer className="feed-pager">
          <span>{shown.range}</span>
          <Pagination size="small" simple current={shown.page} pageSize={PAGE_SIZE} total={rows.length} onChange={setPage} />
        </footer>
      )}
    </section>
  );
}
