// The duplicate check asked before a sheet is filed and again when review changes its values.
import type { DecodeResult } from '../types';
import type { UploadModule } from '../uploadModule';

export interface DuplicateCount {
  duplicates: number;
  unchecked: boolean; // the check could not be made (it then counts as 0)
}

export async function duplicateCount(uploads: UploadModule, examSessionUuid: string, result: DecodeResult): Promise<DuplicateCount> {
  try {
    const n = uploads.duplicateCheck
      ? await uploads.duplicateCheck(examSessionUuid, result)
      : await uploads.duplicateCount(examSessionUuid, result);
    if (n === null) return { duplicates: 0, unchecked: true };
    return { duplicates: Number.isFinite(n) && n > 0 ? n : 0, unchecked: false };
  } catch {
    return { duplicates: 0, unchecked: Boolean(uploads.duplicateCheck) };
  }
}
