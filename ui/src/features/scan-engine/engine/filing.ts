// Filing one sheet that the loop has read: the decision (page count, duplicate check, the audit
// draw of a queued sheet), the item record, finalize_scan with its retries under a taken name, and
// what follows a filed sheet (the session's reads, a refresh, the upload, the stop for review).
import { auditKeyOf, auditRecordKeys, drawAudit } from '../auditDraw';
import { hostErrorKind } from '@/platform/bridge';
import { decisionOf, lastComponent, readRecord, rejectedRecord, type RecordHead } from '../reading';
import { rejectOf } from '../rejection';
import type { Decision, ExamSession, Template } from '../types';
import type { EngineCore } from './core';
import { duplicateCount } from './duplicateCheck';
import { orStop } from './loopStop';
import type { PageRead } from './readPage';
import { watched } from './stall';

export type Outcome = Decision | 'read-error' | null; // null: cancelled

// A sheet being taken through the loop: its PDF, where it is filed, and the head of its record
// (taken when its read began).
export interface Sheet {
  pdfPath: string;
  outputFolder: string; // expanded
  examSession: ExamSession;
  startedAt: number; // ms
  head: RecordHead;
}

const FILE_NAME_RETRIES = 5;

export async function fileSheet(core: EngineCore, sheet: Sheet, template: Template, read: PageRead, cancelled: () => boolean): Promise<Outcome> {
  const { pdfPath, head } = sheet;
  let decision: Decision;
  let recordAt: (scannedAt: string) => string;
  if (read.result) {
    const result = read.result;
    // The page count (host) and the duplicate check (server) do not depend on each other. Without
    // the template's total_sheets the count decides nothing, so it is not asked; it mostly came
    // with the read, and is asked on its own only when it did not.
    const totalSheets = head.maskConfig.total_sheets;
    const [pages, { duplicates, unchecked }] = await Promise.all([
      totalSheets === null ? null : (read.pageCount ?? watched(core, 'reading', core.host.commands.pdf_page_count({ pdfPath }))),
      watched(core, 'duplicate-check', duplicateCount(core.uploadModule, sheet.examSession.uuid, result)),
    ]);
    const pageCountMismatch = totalSheets !== null && pages !== null && pages < totalSheets;
    if (cancelled()) return null;
    decision = decisionOf(result, pageCountMismatch, duplicates);
    // A sheet read cleanly and queued is drawn for audit in the record it is filed with, so the
    // mark is there before any upload can pick the item up (and the upload never waits for it).
    const every = core.getSnapshot().auditEvery;
    const seed = decision === 'queue' && every > 0 ? await core.signals.auditSeed(sheet.examSession.uuid) : null;
    if (cancelled()) return null;
    const fileName = lastComponent(pdfPath);
    recordAt = (scannedAt) => {
      const draw = seed ? drawAudit(seed, auditKeyOf(fileName, scannedAt), every) : null;
      return readRecord({ ...head, scannedAt }, result, pageCountMismatch, duplicates, unchecked, draw ? auditRecordKeys(draw) : undefined);
    };
  } else {
    decision = 'rejected';
    const reject = rejectOf(read.readError, template, read.readCause);
    recordAt = (scannedAt) => rejectedRecord({ ...head, scannedAt }, reject, read.readError ?? '');
  }

  const filed = await orStop('filing', watched(core, 'filing', finalize(core, sheet, decision, recordAt)));
  const destDir = filed.dest_dir.replace(/\\/g, '/');
  const stem = lastComponent(destDir);
  const now = core.clock.now();
  const session = core.getSnapshot().session;
  core.update({
    lastStem: stem,
    session: session ? { ...session, reads: [...session.reads, { stem, at: now, durationMs: now - sheet.startedAt }] } : null,
  });
  core.signals.refreshWanted();
  // The record was filed just now: the upload starts from the text in hand.
  if (decision === 'queue' && core.network.online()) core.signals.uploadItem(destDir, filed.recordText);
  if (decision === 'pending' && core.getSnapshot().pauseOnIssue) {
    core.loop.stopRequested = true;
    core.update({ attentionStem: stem, pauseReason: 'review' });
  }
  return read.result ? decision : 'read-error';
}

// finalize_scan; when the item's name is taken (another station sharing the output folder filed
// the same file name in the same millisecond) the sheet is filed under the next free millisecond.
async function finalize(
  core: EngineCore,
  sheet: Sheet,
  decision: Decision,
  recordAt: (scannedAt: string) => string,
): Promise<{ dest_dir: string; recordText: string }> {
  const examSession = core.getSnapshot().format!;
  let scannedAt = sheet.head.scannedAt;
  for (let attempt = 0; ; attempt++) {
    try {
      const recordText = recordAt(scannedAt);
      const filed = await core.host.commands.finalize_scan({
        pdfPath: sheet.pdfPath,
        outputFolder: sheet.outputFolder,
        decision,
        resultJson: recordText,
        windowShortName: examSession.scanning_window.short_name,
        formatShortName: examSession.format_policy.short_name,
        scannedAt,
      });
      return { ...filed, recordText };
    } catch (error) {
      if (attempt >= FILE_NAME_RETRIES || hostErrorKind(error) !== 'item_taken') throw error;
      scannedAt = new Date(Math.max(core.clock.now(), Date.parse(scannedAt) + 1)).toISOString();
    }
  }
}
