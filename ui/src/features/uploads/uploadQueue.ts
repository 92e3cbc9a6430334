// The upload queue behind the scan engine's seam: one job per item folder, at most 3 at a time,
// first in first out; the drain of the `queue` stage; the duplicate check before queueing.
import { parseRecord, type DecodeResult, type DrainRequest, type UploadModule } from '@/features/scan-engine';
import type { UploadDeps } from './deps';
import { checkDuplicates } from './duplicates';
import { JobQueue } from './jobQueue';
import { ItemUpload, type ProgressReceiver } from './uploadItem';

export const MAX_ACTIVE_UPLOADS = 3;

// A record whose text does not parse is uploaded all the same: the job then fails on it and says so.
function scannedBy(json: string): string | null {
  const by = parseRecord(json)?.scanned_by;
  return typeof by === 'string' ? by : null;
}

export interface UploadQueue extends UploadModule {
  // The duplicate count, or null when the check could not be made (offline, server error).
  duplicateCheck(formatUuid: string, result: DecodeResult): Promise<number | null>;
  readonly activeCount: number;
  readonly waitingCount: number;
}

export function createUploadQueue(deps: UploadDeps): UploadQueue {
  const jobs = new JobQueue(MAX_ACTIVE_UPLOADS);

  // A job begun with the record its caller filed the item with takes it from there (the caller's
  // word that nothing else wrote to it since); a job already active or waiting is the one answered.
  const uploadItem = (itemDir: string, onProgress: ProgressReceiver, known?: { recordText: string }) => {
    const dir = itemDir.replace(/\\/g, '/');
    return jobs.add(dir, () => new ItemUpload(deps, dir, onProgress, known?.recordText).run());
  };

  return {
    uploadItem,

    async drain({ outputFolder, windowShortName, formatShortName, userName, onProgress }: DrainRequest) {
      const entries = await deps.host.list_folder_items({
        outputFolder,
        folder: 'queue',
        windowShortName,
        formatShortName,
      });
      const mine = entries.filter((e) => {
        const by = scannedBy(e.json ?? ''); // asked without `known`: every entry has its text
        return !by || by === userName;
      });
      await Promise.all(mine.map((e) => uploadItem(e.dir, onProgress)));
    },

    duplicateCheck: (formatUuid, result) => checkDuplicates(deps.api, formatUuid, result),

    async duplicateCount(formatUuid, result) {
      return (await checkDuplicates(deps.api, formatUuid, result)) ?? 0;
    },

    get activeCount() {
      return jobs.activeCount;
    },
    get waitingCount() {
      return jobs.waitingCount;
    },
  };
}
