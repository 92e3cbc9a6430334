// The scan engine: the scan station's state holder (React-free) and its React binding.
export { ScanEngine, createScanEngine, SETTINGS_FILE, AUDIT_SESSIONS_KEY, AUDIT_ALERT_KEY } from './engine';
export { drawAudit, auditKeyOf, DEFAULT_AUDIT_EVERY, DEFAULT_ALERT_BOUND } from './auditDraw';
export { EngineProvider, useEngine, useServerSheetsChanged, OUTSIDE_CONSOLE } from './context';
export type { EngineProviderProps, EngineView, EngineOperations } from './context';
export type { EngineState, EngineInputs, LoopState, PauseReason, ScanRead, ScanningSession, Stall, StalledStep, StopKind } from './state';
export { loopStateOf, STALL_NOTICE_MS } from './state';
export type { EngineDeps, EngineHost, EngineServer, Clock, Network, EngineLog, TimerHandle } from './deps';
export { systemClock } from './deps';
export { platformDeps } from './platformDeps';
export type { UploadModule, DrainRequest, UploadProgressListener } from './uploadModule';
export { unavailableUploads, UPLOADS_NOT_AVAILABLE } from './uploadModule';
export * from './types';
export type { RejectKind } from './rejection';
export { fileNameOfStem, copyFromEntry, withLiveStatus } from './copies';
export {
  attemptsOf,
  editRecord,
  isSet,
  loadRecord,
  maskArgs,
  parseRecord,
  recordPathOf,
  writeRecordField,
  type ItemRecord,
  type RecordCommands,
} from './itemRecord';
export { expandFolder, toStoredFolder } from './folders';
export { fetchExamSessions, EXAM_SESSIONS_PATH, SERVER_COUNT_QUERIES } from './api';
