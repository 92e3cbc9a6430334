// What fills the scanning console's slots (see features/console/index.ts). Each feature that
// fills one adds its line here; a slot left out shows the console's placeholder.
import type { ConsoleSlots } from '@/features/console';
import { createUploadQueue, platformUploadDeps } from '@/features/uploads';

export const consoleSlots: ConsoleSlots = {
  // One queue for the whole app, so that one item folder is never uploaded by two jobs.
  uploads: createUploadQueue(platformUploadDeps()),
};
