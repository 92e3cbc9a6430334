// The audit figure in the scan history's side panel.
import type { Copy } from '@/features/scan-engine';
import { auditFigure, figureWords, percentText } from '../model/figure';

export function AuditFigureBlock({ copies, threshold, every }: { copies: readonly Copy[]; threshold: number; every: number }) {
  const figure = auditFigure(copies, threshold);
  const words = figureWords(figure);
  return (
    <section className="audit-figure" aria-label="Audit figure">
      <h4>Audit</h4>
      <dl>
        <dt>Sample</dt>
        <dd>{every > 0 ? `1 in ${every}` : 'Off'}</dd>
        <dt>Sheets audited</dt>
        <dd>{figure.audited}</dd>
        <dt>Machine errors</dt>
        <dd>{figure.errors}</dd>
        <dt>Error rate at most</dt>
        <dd>{figure.bound === null ? '—' : percentText(figure.bound)}</dd>
        <dt>Waiting</dt>
        <dd>{figure.waiting}</dd>
      </dl>
      <p className="audit-figure-note">{figure.alert ? `${words.bound} — above the ${percentText(threshold)} the cell allows.` : 'One-sided 95 % upper bound (exact binomial).'}</p>
    </section>
  );
}
