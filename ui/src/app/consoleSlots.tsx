// What fills the scanning console's slots (see features/console/index.ts). Each feature that
// fills one adds its line here; a slot left out shows the console's placeholder.
import type { ConsoleSlots, DrawerSlotProps } from '@/features/console';
import { AuditDrawer, SessionAudit } from '@/features/audit';
import { DuplicateView } from '@/features/duplicates';
import { GroupTable, HistoryView, Rail } from '@/features/history';
import { CopyDetailsSlot, IssuesDrawer } from '@/features/review';
import { createUploadQueue, platformUploadDeps } from '@/features/uploads';

const Drawer = (props: DrawerSlotProps) =>
  props.view === 'audit' ? <AuditDrawer {...props} /> : <IssuesDrawer {...props} DuplicateView={DuplicateView} />;

export const consoleSlots: ConsoleSlots = {
  // One queue for the whole app, so that one item folder is never uploaded by two jobs.
  uploads: createUploadQueue(platformUploadDeps()),
  Drawer,
  CopyDetails: CopyDetailsSlot,
  History: HistoryView,
  Rail,
  GroupTable,
  SessionAudit,
};
