// Review: the issues drawer, the copy details, the page viewer with the detected marks, and the
// wording every list of copies shares.
//
// Keys of the drawer (none types into a text box): Alt+↓ / Alt+↑ next / previous copy waiting for
// the operator, Alt+F the first problem column, Ctrl+Enter Accept & next, Alt+X Reject (Enter in the
// question confirms), Alt+R Re-read, Alt+J Jump to problem, Esc closes.
export { IssuesDrawer, type IssuesDrawerProps, type DuplicateViewProps } from './components/IssuesDrawer';
export { CopyDetailsSlot } from './components/CopyDetailsSlot';
export { CopyDetailsBody, CopyDetailsDialog, type CopyDetailsDialogProps } from './components/CopyDetails';
export { PageViewer, type PageViewerProps, type PageViewerHandle } from './components/PageViewer';
export { PanelHeader } from './components/PanelParts';
export { REVIEW_KEYS } from './model/keys';
export { bubblePitch, stepZoom } from './model/overlay';
export { blockingProblem, isUnread } from './model/values';
// The copy wording (statuses and pills, field and row labels, column problems, reasons, what
// happened, checks), shared by the feed, the history and the export.
export {
  STATUS_PILL,
  StatusPill,
  clockTime,
  columnProblems,
  copyChecks,
  fieldLabel,
  isDuplicateOnly,
  rejectReasonText,
  reviewReason,
  rowLabel,
  whatHappened,
  type Check,
  type CheckState,
  type ColumnProblem,
} from '@/features/console';
