// @vitest-environment jsdom
import { describe, expect, test, vi } from 'vitest';
import { renderHook, waitFor } from '@testing-library/react';
import type { Copy, DecodeResult } from '@/features/scan-engine';
import { useWholeCopy } from './useWholeCopy';

const whole: DecodeResult = {
  alignment_confidence: 0.97,
  fiducials: [],
  fields: [{ field_id: 'roll', value: '1', confidence: 1, flagged: false, columns: [{ column: 0, selected_row: 1, bubbles: [{ row: 1, fill_ratio: 0.9, x_px: 1, y_px: 2 }] }] }],
};
const readResult = vi.fn<(copy: Copy) => Promise<DecodeResult | null>>();
vi.mock('@/features/scan-engine', async (actual) => ({ ...(await actual<object>()), useEngine: () => ({ readResult }) }));

const copyOf = (over: Partial<Copy>): Copy => ({
  stem: 'a_1', dir: '/out/completed/a_1', folder: 'completed', fileName: 'a.pdf', scanningWindowFormat: 'f', scannedAt: '', scannedBy: null,
  result: { ...whole, fields: [{ ...whole.fields[0], columns: [{ column: 0, selected_row: 1, bubbles: [] }] }] },
  pageCountMismatch: false, duplicateCount: 0, uploadAttempts: 0, status: 'uploaded', uploadPercent: 0, ...over,
});

describe('the drawer’s copy with its whole result', () => {
  test('a trimmed copy shows as it is, then with the bubbles of its record', async () => {
    readResult.mockResolvedValueOnce(whole);
    const trimmed = copyOf({ trimmed: true });
    const { result } = renderHook(() => useWholeCopy(trimmed));
    expect(result.current).toBe(trimmed);
    await waitFor(() => expect(result.current?.result).toEqual(whole));
    expect(result.current?.trimmed).toBeUndefined();
  });

  test('a record that cannot be read leaves the trimmed copy; a whole copy is not read at all', async () => {
    readResult.mockReset();
    readResult.mockRejectedValueOnce(new Error('failed to read record'));
    const trimmed = copyOf({ trimmed: true });
    const { result } = renderHook(() => useWholeCopy(trimmed));
    await waitFor(() => expect(readResult).toHaveBeenCalledTimes(1));
    expect(result.current).toBe(trimmed);

    const plain = copyOf({ folder: 'pending', status: 'review', result: whole });
    expect(renderHook(() => useWholeCopy(plain)).result.current).toBe(plain);
    expect(readResult).toHaveBeenCalledTimes(1);
  });
});
