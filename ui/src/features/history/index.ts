// Results and exports: the scan history (the console's `history` view) with its CSV export and
// side panel, and the console's rail of uploaded results.
export { HistoryView } from './components/HistoryView';
export { Rail } from './components/Rail';
export { GroupTable } from './components/GroupTable';
