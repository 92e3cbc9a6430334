// The pipeline overview: the console's state line, the eight stages with their counts, and the
// tokens the detailed view moves between the stage cards.
import type { LoopState, Stall, StalledStep } from '@/features/scan-engine';
import type { Copy, CopyStatus } from './copyTypes';
import { tallyOf } from './tally';

export const STATE_TEXT: Record<LoopState, { label: string; line: string }> = {
  'no-paper': { label: 'Not ready', line: 'Pick the exam session to scan' },
  idle: { label: 'Ready', line: 'Start, then drop PDFs into the folder' },
  running: { label: 'Scanning', line: 'Watching the folder for new PDFs' },
  'running-offline': { label: 'Scanning offline', line: 'Reading continues, uploads on hold' },
  'paused-review': { label: 'Paused', line: 'Waiting for your review' },
  'paused-auto': { label: 'Paused', line: 'New PDFs start it again' },
  paused: { label: 'Paused', line: 'Nothing new will be read' },
  error: { label: 'Stopped', line: 'Stopped on an error' },
};

export type StageId = 'inbox' | 'reading' | 'queue' | 'uploading' | 'done' | 'review' | 'audit' | 'rejected' | 'failed';
export type Tint = 'neutral' | 'blue' | 'green' | 'amber' | 'red';

export interface Stage {
  id: StageId;
  step: number | null;
  title: string;
  caption: string;
  row: 'top' | 'bottom';
  tint: Tint;
}

export const STAGES: Stage[] = [
  { id: 'inbox', step: 1, title: 'In folder', caption: 'Waiting to be read', row: 'top', tint: 'neutral' },
  { id: 'reading', step: 2, title: 'Reading', caption: 'Finding marks & bubbles', row: 'top', tint: 'blue' },
  { id: 'queue', step: 3, title: 'Upload queue', caption: 'Read OK, waiting to send', row: 'top', tint: 'neutral' },
  { id: 'uploading', step: 4, title: 'Uploading', caption: 'Sending to Lumora', row: 'top', tint: 'blue' },
  { id: 'done', step: 5, title: 'Uploaded', caption: 'Saved in Lumora', row: 'top', tint: 'green' },
  { id: 'review', step: null, title: 'Needs review', caption: 'You fix it, then it uploads', row: 'bottom', tint: 'amber' },
  // Copies drawn for audit, waiting for their blind re-keying; they upload all the same.
  { id: 'audit', step: null, title: 'To audit', caption: 'Type a sample sheet again', row: 'bottom', tint: 'blue' },
  { id: 'rejected', step: null, title: 'Rejected', caption: 'Not a valid answer sheet', row: 'bottom', tint: 'red' },
  { id: 'failed', step: null, title: 'Upload failed', caption: 'Retries automatically', row: 'bottom', tint: 'red' },
];

export const STAGE_OF_STATUS: Record<CopyStatus, StageId> = {
  queued: 'queue',
  held: 'queue',
  uploading: 'uploading',
  uploaded: 'done',
  review: 'review',
  rejected: 'rejected',
  failed: 'failed',
};

export interface CountInput {
  inFolder: number;
  readingFile: string | null;
  copies: Copy[];
  sessionCopies: Copy[];
  uploadedCount?: number;
}

export function stageCounts(v: CountInput): Record<StageId, number> {
  const reading = v.readingFile ? 1 : 0;
  const { byStatus, auditsWaiting } = tallyOf(v.copies);
  return {
    inbox: Math.max(0, v.inFolder - reading),
    reading,
    queue: byStatus.queued + byStatus.held,
    uploading: byStatus.uploading,
    done: v.uploadedCount ?? byStatus.uploaded,
    review: byStatus.review,
    audit: auditsWaiting,
    rejected: tallyOf(v.sessionCopies).byStatus.rejected,
    failed: byStatus.failed,
  };
}

// "roll-00123456.pdf" → "#3456"; "scan.pdf" → "scan".
export function shortName(fileName: string): string {
  const base = fileName.replace(/\.pdf$/i, '');
  const runs = base.match(/\d+/g);
  if (runs) return `#${runs[runs.length - 1].slice(-4)}`;
  return base.slice(0, 5);
}

export interface Token {
  key: string;
  stage: StageId;
  label: string;
  // The stage it enters from (a copy just read comes out of `reading`, the file being read out of `inbox`).
  from: StageId | null;
}

export interface TokenInput {
  now: number;
  inFolder: number;
  readingFile: string | null;
  copies: Copy[];
  sessionStartedAt: number | null;
  // When each stem was first seen uploaded (ms); kept by the view across renders.
  uploadedSince: Map<string, number>;
}

const MAX_INBOX_TOKENS = 3;
const MAX_PER_STAGE = 6;
const UPLOADED_SHOWN_MS = 5000;
const ENTERS_FROM_READING_MS = 4000;

// Milliseconds from `v.now` until the tokens change by time alone (an uploaded copy leaves, a
// fresh one stops entering from reading); null when only new state can change them.
export function tokensChangeIn(v: TokenInput): number | null {
  let soonest: number | null = null;
  const consider = (left: number) => {
    if (left > 0 && (soonest === null || left < soonest)) soonest = left;
  };
  for (const copy of v.copies) {
    const since = v.uploadedSince.get(copy.stem);
    if (copy.status === 'uploaded' && since !== undefined) consider(UPLOADED_SHOWN_MS - (v.now - since) + 1);
    const scanned = Date.parse(copy.scannedAt);
    if (Number.isFinite(scanned)) consider(ENTERS_FROM_READING_MS - (v.now - scanned) + 1);
  }
  return soonest;
}

export function pipelineTokens(v: TokenInput): Token[] {
  const tokens: Token[] = [];
  const waiting = Math.min(MAX_INBOX_TOKENS, Math.max(0, v.inFolder - (v.readingFile ? 1 : 0)));
  for (let i = 0; i < waiting; i++) tokens.push({ key: `inbox-${i}`, stage: 'inbox', label: 'PDF', from: null });
  if (v.readingFile) tokens.push({ key: `reading-${v.readingFile}`, stage: 'reading', label: shortName(v.readingFile), from: 'inbox' });
  // Newest last: the copies come newest first.
  for (const copy of [...v.copies].reverse()) {
    const scanned = Date.parse(copy.scannedAt);
    if (copy.status === 'uploaded') {
      const since = v.uploadedSince.get(copy.stem);
      if (since === undefined || v.now - since > UPLOADED_SHOWN_MS) continue;
    }
    if (copy.status === 'rejected' && (v.sessionStartedAt === null || scanned < v.sessionStartedAt - 1000)) continue;
    const fresh = Number.isFinite(scanned) && v.now - scanned <= ENTERS_FROM_READING_MS;
    tokens.push({ key: copy.stem, stage: STAGE_OF_STATUS[copy.status], label: shortName(copy.fileName), from: fresh ? 'reading' : null });
  }
  const perStage = new Map<StageId, Token[]>();
  for (const t of tokens) perStage.set(t.stage, [...(perStage.get(t.stage) ?? []), t]);
  // At most six per stage: the newest ones.
  return [...perStage.values()].flatMap((list) => list.slice(-MAX_PER_STAGE));
}

const STALLED_STEP_TEXT: Record<StalledStep, string> = {
  reading: 'reading',
  'duplicate-check': "the server's duplicate check",
  filing: 'filing',
};

// What the console shows in place of "No problems" while a step of a sheet's read waits.
export function stalledText(stall: Stall, now: number): string {
  const seconds = Math.max(0, Math.floor((now - stall.since) / 1000));
  const file = stall.file ? `${stall.file}: ` : '';
  return `Stalled — ${file}waiting ${seconds} s for ${STALLED_STEP_TEXT[stall.step]}`;
}
