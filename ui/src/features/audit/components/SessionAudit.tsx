// The exam session's audit on the console: "Audit 1 in N accepted sheets", the figure (sheets
// audited, machine errors, the 95 % upper bound on the error rate), the audits waiting with a way
// into them, and the alert when errors push the bound above the cell's threshold. It also sends
// the corrections of machine errors found before their copy was registered.
import { useEffect, useRef } from 'react';
import { Button, Select, Tooltip } from 'antd';
import type { SessionAuditSlotProps } from '@/features/console';
import { useEngine } from '@/features/scan-engine';
import { auditFigure, figureWords, percentText } from '../model/figure';
import { correctionsDue, sendDueCorrections } from '../model/auditFlow';
import { useAuditDeps } from './AuditDrawer';
import '../audit.css';

const EVERY_CHOICES = [0, 10, 20, 25, 50, 100, 200];
const BOUND_CHOICES = [0.005, 0.01, 0.02, 0.05];

export function SessionAudit({ nav }: SessionAuditSlotProps) {
  const engine = useEngine();
  useDueCorrections();
  if (!engine.format) return null;
  const figure = auditFigure(engine.copies, engine.auditAlertBound);
  const words = figureWords(figure);
  return (
    <section className={`session-audit${figure.alert ? ' session-audit-alert' : ''}`} aria-label="Session audit" data-testid="session-audit">
      <header className="session-audit-head">
        <strong>Audit</strong>
        <Select
          size="small"
          aria-label="Audit 1 in N accepted sheets"
          value={engine.auditEvery}
          onChange={(v: number) => engine.setAuditEvery(v)}
          options={EVERY_CHOICES.map((n) => ({ value: n, label: n === 0 ? 'Audit off' : `Audit 1 in ${n}` }))}
        />
      </header>
      <div className="session-audit-figures">
        <span data-testid="audit-audited">{words.audited}</span>
        <span data-testid="audit-errors">{words.errors}</span>
      </div>
      <span data-testid="audit-bound" className="session-audit-bound">
        {words.bound}
      </span>
      {figure.alert && (
        <strong className="session-audit-warning" role="alert">
          Above the {percentText(figure.threshold)} the cell allows
        </strong>
      )}
      <div className="session-audit-tools">
        <Tooltip title="Alert when errors push the upper bound above this">
          <Select
            size="small"
            aria-label="Alert above"
            value={engine.auditAlertBound}
            onChange={(v: number) => engine.setAuditAlertBound(v)}
            options={BOUND_CHOICES.map((b) => ({ value: b, label: `Alert > ${percentText(b)}` }))}
          />
        </Tooltip>
        {figure.waiting > 0 && (
          <Button size="small" type="primary" onClick={() => nav.openDrawer('audit')}>
            Audit now · {words.waiting}
          </Button>
        )}
      </div>
    </section>
  );
}

// Corrections waiting for their copy's registration go once it is registered (one pass at a time).
function useDueCorrections() {
  const engine = useEngine();
  const deps = useAuditDeps();
  const running = useRef(false);
  const due = correctionsDue(engine.copies).length;
  const { copies, refreshCopies } = engine;
  useEffect(() => {
    if (due === 0 || running.current || !engine.online) return;
    running.current = true;
    void sendDueCorrections(deps, copies)
      .then((sent) => (sent > 0 ? refreshCopies(true) : undefined))
      .finally(() => {
        running.current = false;
      });
  }, [due, copies, deps, refreshCopies, engine.online]);
}
