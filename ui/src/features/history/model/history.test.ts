import { describe, expect, it } from 'vitest';
import type { Copy, CopyStatus } from '../../scan-engine';
import { csvCell, csvFileName, csvText, csvTime } from './csvExport';
import { filterCounts, historyRows, minuteGroupHeading, minuteGroups } from './historyList';
import { groupingField, sessionFigures, sideCounts } from './sidePanel';

function copy(stem: string, status: CopyStatus, values: Record<string, string> = {}, scannedAt = '2026-12-15T09:00:00.000Z'): Copy {
  return {
    stem, dir: `/out/${stem}`, folder: 'queue', fileName: `${stem}.pdf`, scanningWindowFormat: 'f', scannedAt,
    scannedBy: 'demo', pageCountMismatch: false, duplicateCount: 0, uploadAttempts: 0, status, uploadPercent: 0,
    result: Object.keys(values).length === 0 ? null : {
      alignment_confidence: 0.975, fiducials: [],
      fields: Object.entries(values).map(([field_id, value]) => ({ field_id, value, confidence: 1, flagged: false, columns: [] })),
    },
  };
}

const fields = [{ id: 'roll', columns: 6 }, { id: 'qp', columns: 3, system_label: 'question_paper_id' }];
const texts = { fieldLabel: (f: { id: string }) => `Label ${f.id}`, statusLabel: (c: Copy) => c.status, whatHappened: () => 'ok' };

describe('csv cells', () => {
  it.each([
    [null, ''], [undefined, ''], [12, '12'], [-3, '-3'], ['123', '123'],
    ['=1+2', "'=1+2"], ['+1', "'+1"], ['-5', "'-5"], ['@x', "'@x"], ['\tx', "'\tx"], ['\rx', `"'\rx"`],
    ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], ['=a,b', `"'=a,b"`],
  ])('%j → %j', (value, cell) => expect(csvCell(value)).toBe(cell));

  it('writes the byte order mark, CR LF between rows and none after the last', () => {
    const text = csvText([copy('a,1', 'uploaded', { roll: '=1+2', qp: '101' }), copy('b', 'rejected')], fields, texts);
    expect(text.startsWith('\uFEFFTime,File,Label roll,Label qp,Alignment %,Status,What happened\r\n')).toBe(true);
    const rows = text.slice(1).split('\r\n');
    expect(rows).toHaveLength(3);
    expect(rows[1].split(',').slice(1)).toEqual(['"a', '1.pdf"', "'=1+2", '101', '98', 'uploaded', 'ok']);
    expect(rows[2].endsWith(',b.pdf,,,,rejected,ok')).toBe(true); // no result: empty values and alignment
  });

  it('uses the field ids found in the results without a template, and no what-happened line', () => {
    const text = csvText([copy('a', 'uploaded', { roll: '7' })], null, texts);
    expect(text.slice(1).split('\r\n')).toEqual(['Time,File,roll,Alignment %,Status,What happened', `${csvTime('2026-12-15T09:00:00.000Z')},a.pdf,7,98,uploaded,`]);
  });

  it('formats local times and leaves invalid ones empty', () => {
    expect(csvTime('not a time')).toBe('');
    expect(csvTime(new Date(2026, 0, 2, 3, 4, 5).toISOString())).toBe('2026-01-02 03:04:05');
  });

  it.each([
    ['Mid Term/2024', 'scan-history-Mid-Term-2024-2026-03-07.csv'],
    ['%%%', 'scan-history-paper-2026-03-07.csv'],
    ['--SEM_END--', 'scan-history-SEM_END-2026-03-07.csv'],
    [null, 'scan-history-paper-2026-03-07.csv'],
  ])('file name for %j', (short, name) => expect(csvFileName(short, new Date(2026, 2, 7))).toBe(name));
});

describe('history list', () => {
  const copies = [copy('n1', 'review', { roll: '1234' }), copy('n2', 'uploaded', { roll: '5678' }), copy('n3', 'queued'), copy('Old', 'failed')];

  it.each([
    [{ filter: 'all', search: '', oldestFirst: false }, ['n1', 'n2', 'n3', 'Old']],
    [{ filter: 'review', search: '', oldestFirst: false }, ['n1']],
    [{ filter: 'all', search: '  OLD ', oldestFirst: false }, ['Old']],
    [{ filter: 'all', search: '567', oldestFirst: false }, ['n2']],
    [{ filter: 'all', search: '', oldestFirst: true }, ['Old', 'n3', 'n2', 'n1']],
    [{ filter: 'uploaded', search: '1234', oldestFirst: false }, []],
    // A search is found within one text, never across the file name and a value.
    [{ filter: 'all', search: 'n2.pdf\n5678', oldestFirst: false }, []],
    [{ filter: 'all', search: '.pdf5', oldestFirst: false }, []],
  ] as const)('%j', (query, stems) => expect(historyRows(copies, query).map((c) => c.stem)).toEqual(stems));

  it('finds a copy again after its values change (a new copy object)', () => {
    const before = copy('c1', 'review', { roll: '1111' });
    expect(historyRows([before], { filter: 'all', search: '1111', oldestFirst: false })).toHaveLength(1);
    const after = { ...before, result: { ...before.result!, fields: [{ ...before.result!.fields[0], value: '2222' }] } };
    expect(historyRows([after], { filter: 'all', search: '1111', oldestFirst: false })).toHaveLength(0);
    expect(historyRows([after], { filter: 'all', search: '2222', oldestFirst: false })).toHaveLength(1);
  });

  it('counts every copy under all and queued copies under no status chip', () => {
    expect(filterCounts(copies)).toEqual({ all: 4, uploaded: 1, review: 1, rejected: 0, failed: 1 });
  });

  it('groups consecutive rows of the same minute and puts invalid times under a dash', () => {
    const rows = [
      copy('a', 'queued', {}, '2026-12-15T09:01:59.000Z'), copy('b', 'queued', {}, '2026-12-15T09:01:00.000Z'),
      copy('c', 'queued', {}, '2026-12-15T09:00:59.000Z'), copy('d', 'queued', {}, 'garbage'), copy('e', 'queued', {}, '2026-12-15T09:01:30.000Z'),
    ];
    const groups = minuteGroups(rows);
    expect(groups.map((g) => g.rows.map((c) => c.stem))).toEqual([['a', 'b'], ['c'], ['d'], ['e']]);
    // A page that ends inside a minute: the heading counts that minute's rows beyond the page too.
    const cut = minuteGroups(rows, 1);
    expect(cut.map((g) => [g.rows.map((c) => c.stem), g.total])).toEqual([[['a'], 2]]);
    expect(minuteGroups(rows, 3).map((g) => g.total)).toEqual([2, 1]);
    expect(minuteGroupHeading(groups[2], new Date())).toBe('—');
    const today = new Date(2026, 11, 15, 18);
    expect(minuteGroupHeading({ minute: Math.floor(new Date(2026, 11, 15, 9, 5).getTime() / 60000), valid: true, rows: [], total: 0 }, today)).toBe('09:05');
    expect(minuteGroupHeading({ minute: Math.floor(new Date(2026, 11, 3, 14, 7).getTime() / 60000), valid: true, rows: [], total: 0 }, today)).toBe('3 Dec · 14:07');
  });
});

describe('side panel', () => {
  it('picks the question paper field, else the first', () => {
    expect(groupingField({ fields })?.id).toBe('qp');
    expect(groupingField({ fields: [fields[0]] })?.id).toBe('roll');
    expect(groupingField(null)).toBeNull();
  });

  it('orders values by count then text, counts reviews and unread copies', () => {
    const copies = [copy('1', 'review', { qp: '202' }), copy('2', 'uploaded', { qp: '101' }), copy('3', 'uploaded', { qp: '202' }), copy('4', 'rejected'), copy('5', 'uploaded', { qp: '100' })];
    const counts = sideCounts(copies, fields[1]);
    expect(counts.bars.map((b) => [b.value, b.count, b.inReview, b.share])).toEqual([['202', 2, 1, 1], ['100', 1, 0, 0.5], ['101', 1, 0, 0.5]]);
    expect([counts.notRead, counts.notReadShare]).toEqual([1, 0.5]);
    expect(sideCounts([], null)).toEqual({ bars: [], notRead: 0, notReadShare: 0 });
  });

  it('gives the session figures, with dashes before the first read', () => {
    const start = new Date(2026, 11, 15, 9, 0, 0).getTime();
    expect(sessionFigures({ startedAt: start, reads: [] }, start)).toEqual({ started: '09:00:00', elapsed: '00:00:00', averageRead: '—', rate: '—' });
    const reads = [{ durationMs: 400 }, { durationMs: 700 }, { durationMs: 1000 }];
    expect(sessionFigures({ startedAt: start, reads }, start + 3_725_000)).toEqual({ started: '09:00:00', elapsed: '01:02:05', averageRead: '0.7 s / copy', rate: '0.0 / min' });
    expect(sessionFigures({ startedAt: start, reads }, start + 60_000).rate).toBe('3.0 / min');
    expect(sessionFigures(null, start).elapsed).toBe('—');
  });
});
