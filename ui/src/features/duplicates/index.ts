// The duplicate comparison shown by the issues drawer for a copy whose IDs match uploaded copies.
export { DuplicateView } from './components/DuplicateView';
export { relativeTime } from './model/relativeTime';
// The uploaded copy's ID dialog, the confirm question and the two changes, for other lists of
// uploaded sheets (the console's group table).
export { IdDialog, type IdDialogProps } from './components/IdDialog';
export { Confirm } from './components/Confirm';
export { useSheetChanges } from './api';
