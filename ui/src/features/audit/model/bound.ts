// The one-sided upper confidence bound on a per-sheet error rate from an audit: exact binomial
// (Clopper–Pearson). With k machine errors in n sheets audited, the bound is the p at which k or
// fewer errors would happen with probability 1 − confidence: the `confidence` quantile of
// Beta(k + 1, n − k). With no error it is 1 − (1 − confidence)^(1/n), about 3/n at 95 %.
import betaQuantile from '@stdlib/stats-base-dists-beta-quantile';

export const AUDIT_CONFIDENCE = 0.95;

// Null without an audited sheet (nothing is known yet).
export function errorRateUpperBound(errors: number, audited: number, confidence = AUDIT_CONFIDENCE): number | null {
  if (!Number.isInteger(audited) || audited < 1) return null;
  if (!Number.isInteger(errors) || errors < 0 || errors > audited) throw new RangeError(`${errors} errors in ${audited} sheets`);
  if (errors === audited) return 1;
  return betaQuantile(confidence, errors + 1, audited - errors);
}
