// What the upload queue is given: the host's commands, the server client, the storage PUT (of a
// file on disk, by its path), the size of such a file, and the timers of the stall watch. The real ones are in platformDeps.ts; tests pass fakes.
import type { ApiClient } from '@/lib/api/client';
import type { PutTransport, Timers } from '@/lib/api/fileUpload';
import type { HostCommands } from '@/platform/commands';

export interface UploadDeps {
  host: HostCommands; // each command rejects with an Error whose message is its error text
  api: Pick<ApiClient, 'request'>;
  put: PutTransport;
  // The byte count of a file on disk, as the PUT will send it (announced in the upload request).
  fileSize(path: string): Promise<number>;
  timers: Timers;
  stallMs?: number; // silence after which a storage PUT is aborted (default 120 s)
}
