// The review operations: accept, reject, new values and a new read of a copy. Each edits the
// item's record or moves the item through the host, shows the change in the copy list and lists
// the folders again behind it.
import { movedCopy } from '../copies';
import { editRecord, recordPathOf, writeRecordField, type ItemRecord } from '../itemRecord';
import type { Copy, DecodeResult, ExamSession } from '../types';
import type { EngineCore } from './core';
import { duplicateCount } from './duplicateCheck';

export class ReviewOperations {
  constructor(private readonly core: EngineCore) {}

  // New values for a copy in review: the duplicate count is made again for them (the count made with
  // the old IDs would go on saying "Matches 1 uploaded copy"), and kept with them in one write.
  async updateCopyValues(copy: Copy, values: Record<string, string>): Promise<void> {
    const { core } = this;
    const examSession = core.getSnapshot().format;
    if (copy.result && examSession && copy.folder === 'pending') {
      const recount = await duplicateCount(core.uploadModule, examSession.uuid, withValues(copy.result, values));
      await this.editRecord(copy, (record) => {
        const stored = record.result ?? null;
        if (!stored) return false;
        record.result = withValues(stored, values);
        record.duplicate_count = recount.duplicates;
        if (recount.unchecked) record.duplicate_unchecked = true;
        else delete record.duplicate_unchecked;
        return true;
      });
    } else if (copy.result) {
      await this.rewriteValues(copy, values);
    }
    await core.signals.refreshCopies();
  }

  // Accept and Reject move the item, show the move in the copy list at once and list the folders
  // again behind it: the drawer goes on to the next copy without waiting for three listings.
  async acceptCopy(copy: Copy, values?: Record<string, string>): Promise<void> {
    const { core } = this;
    const s = core.getSnapshot();
    if (!s.outputFolder || !s.format) throw new Error('No output folder');
    if (!copy.result) throw new Error('This copy has no result');
    const result = values ? ((await this.rewriteValues(copy, values)) ?? withValues(copy.result, values)) : copy.result;
    if (copy.serverRejection) {
      await writeRecordField(core.host.commands, recordPathOf(copy.dir, copy.stem), 'server_rejection', '');
    }
    const moved = await this.movePending(s.format, copy, 'accept', (await core.expand(s.outputFolder)) as string);
    const dest = moved.dest_dir.replace(/\\/g, '/');
    core.showMoved(movedCopy({ ...copy, result, serverRejection: undefined }, 'queue', dest));
    if (core.network.online()) core.signals.uploadItem(dest);
  }

  async rejectCopy(copy: Copy): Promise<void> {
    const { core } = this;
    const s = core.getSnapshot();
    if (!s.outputFolder || !s.format) throw new Error('No output folder');
    const moved = await this.movePending(s.format, copy, 'reject', (await core.expand(s.outputFolder)) as string);
    core.showMoved(movedCopy(copy, 'rejected', moved.dest_dir.replace(/\\/g, '/')));
  }

  async rereadCopy(copy: Copy): Promise<DecodeResult> {
    const { core } = this;
    const template = core.getSnapshot().template;
    if (!template) throw new Error('No template');
    const pdfPath = `${copy.dir}/${copy.stem}.pdf`;
    const result = await core.host.commands.readSheet(pdfPath, template, core.blankPath);
    await this.editRecord(copy, (record) => ((record.result = result), true));
    await core.signals.refreshCopies();
    return result;
  }

  // Moves a copy out of pending, into the exam session's folders of the expanded output folder.
  private movePending(examSession: ExamSession, copy: Copy, decision: 'accept' | 'reject', outputFolder: string) {
    return this.core.host.commands.move_pending_item({
      outputFolder,
      stem: copy.stem,
      decision,
      windowShortName: examSession.scanning_window.short_name,
      formatShortName: examSession.format_policy.short_name,
    });
  }

  // Reads the copy's record and writes it back once `edit` changed it (answered true).
  private editRecord(copy: Copy, edit: (record: ItemRecord) => boolean): Promise<void> {
    return editRecord(this.core.host.commands, recordPathOf(copy.dir, copy.stem), edit);
  }

  // Sets field values in the record's own result, which holds every bubble even when the copy
  // shown is trimmed; answers the result written (none when the record has no result).
  private async rewriteValues(copy: Copy, values: Record<string, string>): Promise<DecodeResult | null> {
    let written: DecodeResult | null = null;
    await this.editRecord(copy, (record) => {
      const stored = record.result ?? null;
      if (!stored) return false;
      record.result = written = withValues(stored, values);
      return true;
    });
    return written;
  }
}

function withValues(result: DecodeResult, values: Record<string, string>): DecodeResult {
  return {
    ...result,
    fields: result.fields.map((f) => (f.field_id in values ? { ...f, value: values[f.field_id] } : f)),
  };
}
