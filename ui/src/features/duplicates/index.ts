// The duplicate comparison shown by the issues drawer for a copy whose IDs match uploaded copies.
export { DuplicateView } from './components/DuplicateView';
export { relativeTime } from './model/relativeTime';
