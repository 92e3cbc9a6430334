import { describe, expect, it } from 'vitest';
import type { AuditState, Copy } from '@/features/scan-engine';
import { auditFigure, auditsWaiting, figureWords, percentText } from './figure';

const copy = (n: number, state?: AuditState): Copy =>
  ({ stem: `s${n}`, scannedAt: `2026-12-15T09:00:${String(n).padStart(2, '0')}.000Z`, ...(state ? { audit: { state } } : {}) }) as Copy;

const copies = (counts: Partial<Record<AuditState | 'none', number>>) => {
  const list: Copy[] = [];
  for (const [state, count] of Object.entries(counts)) for (let i = 0; i < count; i++) list.push(copy(list.length, state === 'none' ? undefined : (state as AuditState)));
  return list;
};

describe('audit figure', () => {
  it('counts decided audits, machine errors and audits waiting; a keying slip is no machine error', () => {
    const figure = auditFigure(copies({ agreed: 297, keying_slip: 3, waiting: 4, none: 50 }), 0.01);
    expect(figure).toMatchObject({ audited: 300, errors: 0, waiting: 4, alert: false });
    expect(figure.bound).toBeCloseTo(0.009936, 5);
    expect(figureWords(figure)).toEqual({
      audited: '300 sheets audited',
      errors: '0 machine errors',
      bound: 'Error rate at most 0.99 % (95 % upper bound)',
      waiting: '4 audits waiting',
    });
  });

  it.each([
    ['no audit yet', {}, 0.01, false],
    ['no error, too few audited for the threshold: no alarm', { agreed: 10 }, 0.01, false],
    ['an error pushes the bound above 1 %', { agreed: 99, machine_error: 1 }, 0.01, true],
    ['an error well under a 10 % threshold', { agreed: 99, machine_error: 1 }, 0.1, false],
  ])('%s', (_name, counts, threshold, alert) => {
    expect(auditFigure(copies(counts), threshold).alert).toBe(alert);
  });

  it('words an empty figure and rates above 10 %', () => {
    expect(figureWords(auditFigure([], 0.01)).bound).toBe('No sheet audited yet');
    expect(percentText(0.259)).toBe('25.9 %');
    expect(figureWords(auditFigure(copies({ machine_error: 1 }), 0.01)).errors).toBe('1 machine error');
  });

  it('takes waiting audits oldest first', () => {
    const list = [copy(3, 'waiting'), copy(1, 'agreed'), copy(2, 'waiting')];
    expect(auditsWaiting(list).map((c) => c.stem)).toEqual(['s2', 's3']);
  });
});
