// The scanning console: the page at /assessment/digital-evaluation/answer-sheet-scanning/.
//
// Slots. The console owns the page frame (tab-bar controls, alerts, pipeline, the three panels,
// the drawer area) and imports none of the features that fill it. The app composes them in
// src/app/consoleSlots.tsx and hands them over as <ConsolePage slots={…} />:
//   Rail        left panel (uploads, "Uncategorized", uploaded groups); gets the middle selection
//               and select(selection) — choosing the selected card again should select { kind: 'feed' }.
//   GroupTable  middle panel while an uploaded group (or "Your uploads", label "all") is selected.
//   Drawer      shown while the address has view=issues or view=duplicate (optional stem); it
//               renders its own antd Drawer and calls nav.closeDrawer() to return to the base view.
//   History     the view=history page (replaces pipeline and panels; nav.showConsole() goes back).
//   CopyDetails the read-only copy dialog opened by "View".
//   uploads     not a component: the UploadModule handed to the engine (upload queue).
// Every slot gets `nav` (ConsoleNav): openCopy(copy) opens the drawer with the right view
// (duplicate for a duplicate-only copy), openDrawer(view, stem), closeDrawer(), showHistory(),
// showConsole(), viewCopy(copy). Slots read the engine themselves with useEngine() (scan-engine):
// they are rendered inside the console's engine provider. A missing slot shows a plain placeholder.
//
// Also exported for those features: the copy wording shared by every list of copies (status
// pills, field labels, column problems, review/reject reasons, "what happened", checks).
export { ConsolePage } from './components/ConsolePage';
export type {
  ConsoleNav,
  ConsoleSlots,
  ConsoleView,
  CopyDetailsSlotProps,
  DrawerSlotProps,
  SessionAuditSlotProps,
  DrawerView,
  GroupTableSlotProps,
  HistorySlotProps,
  MiddleSelection,
  RailSlotProps,
} from './slots';
export {
  STATUS_PILL,
  clockTime,
  columnProblems,
  copyChecks,
  fieldLabel,
  isDuplicateOnly,
  rejectAdvice,
  rejectReasonText,
  reviewReason,
  rowLabel,
  whatHappened,
  type Check,
  type CheckState,
  type ColumnProblem,
} from './model/copyText';
export { StatusPill } from './components/StatusPill';
