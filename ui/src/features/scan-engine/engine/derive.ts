// The snapshot's derived fields and the first snapshot of a new engine.
import { copiesOfSession, withLiveStatus } from '../copies';
import { loopStateOf, type EngineInputs, type EngineState } from '../state';
import type { Copy } from '../types';
import { DEFAULT_ALERT_BOUND, DEFAULT_AUDIT_EVERY } from '../auditDraw';

// The snapshot fields of one exam session and user, as they are before anything was read; another
// exam session or user starts from them again. (New lists each time: a new session's snapshot
// differs from any before it.)
export const freshSession = () => ({
  running: false,
  readingFile: null,
  stalled: null,
  pauseReason: null,
  error: null,
  stopKind: null,
  attentionStem: null,
  session: null,
  lastStem: null,
  copies: [],
  copiesLoaded: false,
  uploads: {},
  uploadedCount: undefined,
  uploadedCountError: false,
}) satisfies Partial<EngineState>;

// The snapshot before the station settings are read.
export function initialState(inputs: EngineInputs, online: boolean): EngineState {
  return {
    format: inputs.examSession,
    userName: inputs.userName,
    unlocked: inputs.unlocked,
    template: null,
    formatUuid: null,
    windowShortName: null,
    formatShortName: null,
    settingsLoaded: false,
    inputFolder: null,
    outputFolder: null,
    foldersConfigured: false,
    pauseOnIssue: true,
    auditEvery: DEFAULT_AUDIT_EVERY,
    auditAlertBound: DEFAULT_ALERT_BOUND,
    ...freshSession(),
    inFolder: 0,
    folderReachable: null,
    watchers: { input: false, output: false },
    sessionCopies: [],
    online,
    folderEmpty: false,
    loopState: 'no-paper',
  };
}

// The copy lists of the snapshot are rebuilt only when what they come from changed (a station with
// thousands of copies updates its snapshot on every step of a read).
export interface CopyMemo {
  listed: Copy[];
  uploads: EngineState['uploads'];
  online: boolean;
  startedAt: number | null;
  copies: Copy[];
  sessionCopies: Copy[];
}

export function derive(s: EngineState, listed: Copy[], holder: { memo: CopyMemo | null }): EngineState {
  const format = s.format;
  const template = format?.format_policy.template ?? null;
  const startedAt = s.session?.startedAt ?? null;
  let memo = holder.memo;
  if (!memo || memo.listed !== listed || memo.uploads !== s.uploads || memo.online !== s.online || memo.startedAt !== startedAt) {
    const copies = withLiveStatus(listed, s.uploads, s.online);
    memo = { listed, uploads: s.uploads, online: s.online, startedAt, copies, sessionCopies: copiesOfSession(copies, startedAt) };
    holder.memo = memo;
  }
  return {
    ...s,
    template,
    formatUuid: format?.uuid ?? null,
    windowShortName: format?.scanning_window.short_name ?? null,
    formatShortName: format?.format_policy.short_name ?? null,
    foldersConfigured: Boolean(s.inputFolder && s.outputFolder),
    copies: memo.copies,
    sessionCopies: memo.sessionCopies,
    folderEmpty: s.running && s.readingFile === null && s.inFolder === 0 && (s.session?.reads.length ?? 0) > 0,
    loopState: loopStateOf(s, s.attentionStem !== null && memo.copies.some((c) => c.stem === s.attentionStem && c.status === 'review')),
  };
}

export function sameFields(a: EngineState, b: EngineState): boolean {
  const keys = Object.keys(a) as (keyof EngineState)[];
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key], b[key]));
}
