// The share of the left panel ("This scan"), kept in local storage between 25% and 75%.
export const SPLIT_KEY = 'scan-duplicate:panel-sizes';
const DEFAULT = 50;

export const clampSplit = (v: number) => Math.min(75, Math.max(25, v));

export function loadSplit(storage: Pick<Storage, 'getItem'> | null): number {
  try {
    const value = JSON.parse(storage?.getItem(SPLIT_KEY) ?? 'null')?.scan;
    return typeof value === 'number' && Number.isFinite(value) ? clampSplit(value) : DEFAULT;
  } catch {
    return DEFAULT;
  }
}

export function saveSplit(storage: Pick<Storage, 'setItem'> | null, scan: number) {
  try {
    storage?.setItem(SPLIT_KEY, JSON.stringify({ scan: clampSplit(scan) }));
  } catch {
    // Storage full or blocked: the split is only a preference.
  }
}
