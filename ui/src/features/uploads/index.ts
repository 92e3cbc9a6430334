// Uploads: the queue that sends queued copies to the institution's server (masked copy, full copy,
// registration), plugged into the scan engine as its UploadModule.
export { createUploadQueue, MAX_ACTIVE_UPLOADS, type UploadQueue } from './uploadQueue';
export { platformUploadDeps } from './platformDeps';
export type { UploadDeps } from './deps';
export { refusalText } from './refusal';
export { DUPLICATE_UNCHECKED_KEY, DUPLICATE_RETURNED, NO_SHEET_DATA } from './uploadItem';
