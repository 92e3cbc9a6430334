import { describe, expect, it } from 'vitest';
import { auditKeyOf, auditRecordKeys, drawAudit, newAuditSeed } from './auditDraw';

const SEED = '5eed'.repeat(16);

describe('audit draw', () => {
  it('gives the same answer for the same seed, key and N, and another for another seed', () => {
    const key = auditKeyOf('roll-0042.pdf', '2026-12-15T04:00:00.123Z');
    const a = drawAudit(SEED, key, 20);
    expect(drawAudit(SEED, key, 20)).toEqual(a);
    expect(a?.draw).toMatch(/^[0-9a-f]{13}$/);
    // HMAC-SHA-256 as any other implementation computes it (here Node's crypto): the record's
    // seed and key are enough to check a choice anywhere.
    expect(a?.draw).toBe('0036ef2164cd3');
    expect(a?.audited).toBe(true); // 0x0036ef2164cd3 / 2^52 ≈ 0.0008, below 1/20
    const others = Array.from({ length: 20 }, () => drawAudit(newAuditSeed(), key, 20)?.draw);
    expect(new Set(others).size).toBe(20);
  });

  it('audits about 1 in N over 10 000 sheets, within the binomial spread', () => {
    for (const every of [20, 50]) {
      let audited = 0;
      const n = 10000;
      for (let i = 0; i < n; i++) if (drawAudit(SEED, auditKeyOf(`sheet-${i}.pdf`, '2026-12-15T04:00:00.000Z'), every)?.audited) audited++;
      const p = 1 / every;
      const sd = Math.sqrt(n * p * (1 - p));
      // Four standard deviations: a fair draw fails this about once in 16 000 runs (and this one
      // is fixed by its seed, so it either passes always or never).
      expect(Math.abs(audited - n * p)).toBeLessThan(4 * sd);
    }
  });

  it('audits every sheet at 1 in 1 and none when off or without a usable seed', () => {
    expect(drawAudit(SEED, 'k', 1)?.audited).toBe(true);
    expect(drawAudit(SEED, 'k', 0)).toBeNull();
    expect(drawAudit(SEED, 'k', 2.5)).toBeNull();
    expect(drawAudit('not hex', 'k', 20)).toBeNull();
  });

  it('records the draw as text keys, the waiting state only for a sheet drawn', () => {
    const drawn = drawAudit(SEED, 'k', 1)!;
    expect(auditRecordKeys(drawn)).toEqual({ audit_every: '1', audit_seed: SEED, audit_key: 'k', audit_draw: drawn.draw, audit_state: 'waiting' });
    const spared = { ...drawn, audited: false };
    expect(auditRecordKeys(spared)).not.toHaveProperty('audit_state');
  });
});
