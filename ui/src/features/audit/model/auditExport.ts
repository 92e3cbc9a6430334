// The audit in the exports: the figure of the exam session (one row per session and format) and
// the sheets audited, as export tables the history's CSV and workbook writers turn into files.
import type { AuditState, Copy } from '@/features/scan-engine';
import { AUDIT_CONFIDENCE } from './bound';
import type { AuditFigure } from './figure';

// The history's table shape (features/history/model/exportTable.ts), repeated here as the plain
// data it is, so that the audit does not depend on the history.
export interface AuditExportTable {
  sheetName: string;
  columns: { header: string; kind: 'text' | 'id' | 'number'; width?: number }[];
  rows: (string | number | null)[][];
}

export interface FigureContext {
  sessionName: string; // the scanning window
  formatName: string; // the format policy
  every: number;
}

const percent = (rate: number | null) => (rate === null ? null : Math.round(rate * 100000) / 1000);

export function auditFigureTable(figure: AuditFigure, context: FigureContext): AuditExportTable {
  return {
    sheetName: 'Audit',
    columns: [
      { header: 'Exam session', kind: 'text', width: 28 },
      { header: 'Format', kind: 'text', width: 28 },
      { header: 'Sample', kind: 'text', width: 10 },
      { header: 'Sheets audited', kind: 'number', width: 15 },
      { header: 'Machine errors', kind: 'number', width: 15 },
      { header: `Error rate upper bound % (${Math.round(AUDIT_CONFIDENCE * 100)} %, exact binomial)`, kind: 'number', width: 40 },
      { header: 'Alert above %', kind: 'number', width: 14 },
      { header: 'Above it', kind: 'text', width: 10 },
      { header: 'Audits waiting', kind: 'number', width: 15 },
    ],
    rows: [
      [
        context.sessionName,
        context.formatName,
        context.every > 0 ? `1 in ${context.every}` : 'Off',
        figure.audited,
        figure.errors,
        percent(figure.bound),
        percent(figure.threshold),
        figure.alert ? 'Yes' : 'No',
        figure.waiting,
      ],
    ],
  };
}

export const AUDIT_STATE_TEXT: Record<AuditState, string> = {
  waiting: 'Waiting',
  agreed: 'Agreed',
  keying_slip: 'Agreed after a keying slip',
  machine_error: 'Machine error',
};

// Every copy drawn for audit, in the order given.
export function auditedSheetsTable(copies: readonly Copy[], time: (iso: string) => string): AuditExportTable {
  return {
    sheetName: 'Audited sheets',
    columns: [
      { header: 'Time', kind: 'text', width: 20 },
      { header: 'File', kind: 'text', width: 28 },
      { header: 'Audit', kind: 'text', width: 26 },
      { header: 'Corrected values', kind: 'id', width: 28 },
      { header: 'Correction', kind: 'text', width: 12 },
    ],
    rows: copies
      .filter((c) => c.audit)
      .map((c) => [
        time(c.scannedAt),
        c.fileName,
        AUDIT_STATE_TEXT[c.audit!.state],
        c.audit!.corrected ? Object.entries(c.audit!.corrected).map(([id, v]) => `${id}: ${v}`).join('; ') : null,
        c.audit!.correction === 'sent' ? 'Sent' : c.audit!.correction === 'waiting' ? 'Waiting' : null,
      ]),
  };
}
