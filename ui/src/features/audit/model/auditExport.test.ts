import { describe, expect, it } from 'vitest';
import type { Copy } from '@/features/scan-engine';
import { auditedSheetsTable, auditFigureTable } from './auditExport';
import { auditFigure } from './figure';

const copy = (stem: string, audit?: Copy['audit']) => ({ stem, fileName: `${stem}.pdf`, scannedAt: '2026-12-15T09:00:00.000Z', ...(audit ? { audit } : {}) }) as Copy;

describe('audit export', () => {
  const copies = [
    copy('a', { state: 'agreed' }),
    copy('b', { state: 'machine_error', correction: 'sent', corrected: { roll: '00123496' } }),
    copy('c'),
    copy('d', { state: 'waiting' }),
  ];

  it('gives the figure as one row: counts, the bound and the threshold in percent', () => {
    const table = auditFigureTable(auditFigure(copies, 0.01), { sessionName: 'December 2026', formatName: 'Semester End', every: 20 });
    expect(table.rows).toEqual([['December 2026', 'Semester End', '1 in 20', 2, 1, 97.468, 1, 'Yes', 1]]);
    expect(table.columns).toHaveLength(table.rows[0].length);
  });

  it('lists the sheets drawn, with their outcome and correction', () => {
    const table = auditedSheetsTable(copies, () => 't');
    expect(table.rows).toEqual([
      ['t', 'a.pdf', 'Agreed', null, null],
      ['t', 'b.pdf', 'Machine error', 'roll: 00123496', 'Sent'],
      ['t', 'd.pdf', 'Waiting', null, null],
    ]);
  });
});
