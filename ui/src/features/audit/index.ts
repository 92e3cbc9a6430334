// The audit of accepted sheets: the blind re-keying view (a drawer view, `audit`), the session's
// figure on the console and in the history, and the figure's plain pieces for the export.
export { AuditDrawer } from './components/AuditDrawer';
export { SessionAudit } from './components/SessionAudit';
export { AuditFigureBlock } from './components/AuditFigureBlock';
export { auditFigure, figureWords, percentText, type AuditFigure } from './model/figure';
export { errorRateUpperBound, AUDIT_CONFIDENCE } from './model/bound';
export { auditFigureTable, auditedSheetsTable, AUDIT_STATE_TEXT } from './model/auditExport';
