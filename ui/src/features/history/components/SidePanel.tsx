// Beside the history: copies per value of the grouping field, and the scanning session's pace.
import type { Copy, ScanningSession, Template } from '@/features/scan-engine';
import { fieldLabel } from '@/features/console';
import { useEffect, useMemo, useState, type ReactNode } from 'react';
import { groupingField, sessionFigures, sideCounts } from '../model/sidePanel';

// The time now, refreshed every second while `ticking`.
function useSeconds(ticking: boolean) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!ticking) return;
    const id = window.setInterval(() => setNow(Date.now()), 1000);
    return () => window.clearInterval(id);
  }, [ticking]);
  return now;
}

// `children`: shown under the session's figures (the exam session's audit).
export function SidePanel({ copies, template, session, children }: { copies: Copy[]; template: Template | null; session: ScanningSession | null; children?: ReactNode }) {
  const field = groupingField(template);
  // Counted again only when the copies change, not on every second of the session clock.
  const counts = useMemo(() => sideCounts(copies, field), [copies, field]);
  const figures = sessionFigures(session, useSeconds(session !== null));
  return (
    <aside className="history-side">
      <h3>{field ? `By ${fieldLabel(template, field.id)}` : 'Copies'}</h3>
      <div className="history-caption">Copies read on this computer</div>
      {counts.bars.length === 0 && <div className="history-caption">Nothing read yet.</div>}
      {(counts.bars.length > 0 || counts.notRead > 0) && (
        <ul className="history-bars">
          {counts.bars.map((bar) => (
            <li key={bar.value}>
              <div className="history-bar-head">
                <span>{bar.value}</span>
                <span>
                  {bar.inReview > 0 && <span className="history-review-badge">{bar.inReview} review</span>} {bar.count}
                </span>
              </div>
              <div className="history-bar" style={{ width: `${bar.share * 100}%` }} />
            </li>
          ))}
          {counts.notRead > 0 && (
            <li>
              <div className="history-bar-head">
                <span>Not read</span>
                <span>{counts.notRead}</span>
              </div>
              <div className="history-bar history-bar-red" style={{ width: `${counts.notReadShare * 100}%` }} />
            </li>
          )}
        </ul>
      )}
      <h3>Session</h3>
      <dl className="history-session">
        <dt>Started</dt>
        <dd>{figures.started}</dd>
        <dt>Elapsed</dt>
        <dd>{figures.elapsed}</dd>
        <dt>Average read</dt>
        <dd>{figures.averageRead}</dd>
        <dt>Rate</dt>
        <dd>{figures.rate}</dd>
      </dl>
      {children}
    </aside>
  );
}
