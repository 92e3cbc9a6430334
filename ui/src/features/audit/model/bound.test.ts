import { describe, expect, it } from 'vitest';
import { errorRateUpperBound } from './bound';

describe('upper bound on the per-sheet error rate', () => {
  // Exact Clopper–Pearson values (one-sided 95 %), as published tables and R's
  // binom.test(k, n, alternative = "less") give them.
  it.each([
    [0, 300, 0.009936],
    [1, 100, 0.046560],
    [0, 1, 0.95],
    [0, 10, 0.258866],
    [5, 5, 1],
  ])('%i errors in %i sheets → %f', (errors, audited, bound) => {
    expect(errorRateUpperBound(errors, audited)).toBeCloseTo(bound, 5);
  });

  it('is 1 − 0.05^(1/n) without errors, about 3/n', () => {
    for (const n of [300, 3000, 30000]) {
      const bound = errorRateUpperBound(0, n)!;
      expect(bound).toBeCloseTo(1 - 0.05 ** (1 / n), 10);
      expect(bound * n).toBeGreaterThan(2.9);
      expect(bound * n).toBeLessThan(3);
    }
  });

  // The bound's defining property, checked by summing the binomial distribution: at p = bound,
  // k or fewer errors in n sheets happen with probability 5 %.
  it.each([
    [1, 100],
    [2, 50],
    [3, 400],
    [7, 1000],
  ])('at the bound for %i errors in %i sheets, P(X ≤ k) is 5 %%', (errors, audited) => {
    const p = errorRateUpperBound(errors, audited)!;
    let term = (1 - p) ** audited; // P(X = 0)
    let cdf = term;
    for (let x = 1; x <= errors; x++) {
      term *= ((audited - x + 1) / x) * (p / (1 - p));
      cdf += term;
    }
    expect(cdf).toBeCloseTo(0.05, 8);
  });

  it('rises with each error found and falls with each agreement', () => {
    expect(errorRateUpperBound(1, 100)!).toBeGreaterThan(errorRateUpperBound(0, 100)!);
    expect(errorRateUpperBound(1, 200)!).toBeLessThan(errorRateUpperBound(1, 100)!);
  });

  it('knows nothing without an audited sheet and refuses impossible counts', () => {
    expect(errorRateUpperBound(0, 0)).toBeNull();
    expect(() => errorRateUpperBound(3, 2)).toThrow(RangeError);
    expect(() => errorRateUpperBound(-1, 2)).toThrow(RangeError);
  });
});
