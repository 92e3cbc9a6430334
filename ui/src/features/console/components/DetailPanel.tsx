// The panel about one copy (the selected one, else the last read), or the readiness list.
import { Button } from 'antd';
import { examSessionName } from '../api';
import { useEngine } from '@/features/scan-engine';
import { clockTime, copyChecks, fieldLabel, rejectAdvice, rejectReasonText, reviewReason } from '../model/copyText';
import { ageChangesIn, ageText } from '../model/feed';
import { readinessView } from '../model/readiness';
import type { ConsoleNav } from '../slots';
import { PagePreview } from './PagePreview';
import { StatusPill } from './StatusPill';
import { useNowWhenChanging } from './useNow';

const MARK = { ok: '✓', warn: '!', fail: '✕', wait: '…' } as const;

export function DetailPanel({ nav, selectedStem }: { nav: ConsoleNav; selectedStem: string | null }) {
  const engine = useEngine();
  const selected = selectedStem ? engine.copies.find((c) => c.stem === selectedStem) : undefined;
  const copy = selected ?? (engine.lastStem ? engine.copies.find((c) => c.stem === engine.lastStem) : undefined);
  if (!copy || !engine.template) return <Readiness />;
  const template = engine.template;

  let box;
  if (copy.status === 'review') {
    box = (
      <div className="detail-box tone-amber">
        <strong>Needs your review</strong>
        <span>{reviewReason(copy, template)}</span>
        <Button size="small" onClick={() => nav.openCopy(copy)}>
          Fix
        </Button>
      </div>
    );
  } else if (copy.status === 'rejected') {
    box = (
      <div className="detail-box tone-red">
        <strong>Rejected — not read</strong>
        <span>
          {rejectReasonText(copy)}.{rejectAdvice(copy) ? ` ${rejectAdvice(copy)}` : ''}
        </span>
      </div>
    );
  } else if (copy.status === 'failed') {
    box = (
      <div className="detail-box tone-red">
        <strong>Upload failed</strong>
        <span>It will be tried again automatically.</span>
        <Button size="small" onClick={engine.retryUploads}>
          Retry
        </Button>
      </div>
    );
  } else {
    box = (
      <div className="detail-box tone-green">
        <strong>All checks passed</strong>
        <span>No action needed.</span>
      </div>
    );
  }

  return (
    <section className="detail-panel" aria-label={selected ? 'Selected copy' : 'Last scanned'}>
      <header className="detail-header">
        <h3>{selected ? 'Selected copy' : 'Last scanned'}</h3>
        <Age at={copy.scannedAt} />
        <StatusPill status={copy.status} />
        <Button size="small" type="link" onClick={() => nav.viewCopy(copy)}>
          View
        </Button>
      </header>
      {box}
      <PagePreview copy={copy} onClick={() => nav.viewCopy(copy)} />
      <dl className="detail-facts">
        <dt>File</dt>
        <dd>{copy.fileName}</dd>
        {(template.fields ?? []).map((f) => {
          const value = copy.result?.fields.find((r) => r.field_id === f.id)?.value ?? '';
          return [<dt key={`${f.id}-l`}>{fieldLabel(template, f.id)}</dt>, <dd key={`${f.id}-v`}>{value || '—'}</dd>];
        })}
        <dt>Read at</dt>
        <dd>{clockTime(copy.scannedAt)}</dd>
      </dl>
      <ul className="detail-checks">
        {copyChecks(copy, template).map((c) => (
          <li key={c.label} className={`check-${c.state}`}>
            <span className="check-mark">{MARK[c.state]}</span>
            <span className="check-label">{c.label}</span>
            <span className="check-value">{c.value}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

// Only the age ticks every second, not the whole panel.
function Age({ at }: { at: string }) {
  const now = Math.max(useNowWhenChanging((n) => ageChangesIn(at, Math.max(n, Date.now()))), Date.now());
  return <span className="detail-age">{ageText(at, now)}</span>;
}

function Readiness() {
  const engine = useEngine();
  const { heading, text, rows } = readinessView(
    {
      sessionName: engine.format ? examSessionName(engine.format) : null,
      template: engine.template,
      inputFolder: engine.inputFolder,
      outputFolder: engine.outputFolder,
      folderReachable: engine.folderReachable,
      inFolder: engine.inFolder,
      online: engine.online,
    },
    engine.loopState === 'error' ? { kind: engine.stopKind } : null,
  );
  return (
    <section className="detail-panel readiness" aria-label="Last scanned">
      <header className="detail-header">
        <h3>Last scanned</h3>
      </header>
      <h4>{heading}</h4>
      <p>{text}</p>
      <ul className="readiness-list">
        {rows.map((r) => (
          <li key={r.key} className={r.fine ? 'check-ok' : 'check-warn'}>
            <span className="check-mark">{r.fine ? '✓' : '!'}</span>
            <div>
              <strong>{r.title}</strong>
              <div className="readiness-detail">{r.detail}</div>
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}
