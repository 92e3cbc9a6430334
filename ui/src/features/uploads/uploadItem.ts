// Uploading one queued item: the masked copy, the full copy, then the sheet's registration, and
// the move to completed. Each finished stage is written to the item record at once, so a job that
// stops half-way (failure, app closed) starts again at the first stage without its uuid: a file
// that went up is never sent again.
//
// Outcomes, reported to the progress receiver:
// - done: registered and moved to completed;
// - returned: the server refused the sheet (or, for a copy queued while the duplicate check could
//   not be made, the check found a match); the copy goes back to review with the words why;
// - failed: anything else; recorded as `error` and `upload_attempts`, the copy stays queued.
import { ApiError } from '@/lib/api/client';
import { STALL_MS, fileNameOf, uploadFile } from '@/lib/api/fileUpload';
import type { DecodeResult, MaskConfig, UploadEvent } from '@/features/scan-engine';
import type { UploadDeps } from './deps';
import { checkDuplicates } from './duplicates';
import { itemPaths, type ItemPaths } from './itemPaths';
import { REFUSAL_STATUSES, refusalText, refusedWithStatus } from './refusal';

export const SHEET_PATH = '/v1/digital_evaluation/scanned_answer_sheet/';
export const SHEET_PURPOSE = 'scanned_answer_sheet';
export const NO_SHEET_DATA = 'scanned-answer-sheet request returned no data';
export const DUPLICATE_CHECK_NOT_MADE = 'the duplicate check could not be made';
export const DUPLICATE_RETURNED = 'Same IDs as a copy already uploaded';

// Set by the scan engine in the record of a sheet queued while the duplicate check could not be
// made (offline or server error); such a copy is checked before it is registered.
export const DUPLICATE_UNCHECKED_KEY = 'duplicate_unchecked';

export type ProgressReceiver = (event: UploadEvent) => void;

interface ItemRecord {
  masked_copy_uuid?: unknown;
  full_copy_uuid?: unknown;
  sheet_uuid?: unknown;
  mask_config?: Partial<MaskConfig> | null;
  result?: DecodeResult | null;
  scanning_window_format?: unknown;
  scanned_at?: unknown;
  upload_attempts?: unknown;
  error?: unknown;
  [key: string]: unknown;
}

const isSet = (value: unknown): value is string => typeof value === 'string' && value !== '';
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Attempts so far: `upload_attempts` as a number; without it, 1 when an error was recorded, else 0.
export function attemptsOf(record: Pick<ItemRecord, 'upload_attempts' | 'error'>): number {
  const n = Number(record.upload_attempts);
  if (record.upload_attempts !== undefined && record.upload_attempts !== null && record.upload_attempts !== '' && Number.isFinite(n)) {
    return Math.trunc(n);
  }
  return isSet(record.error) ? 1 : 0;
}

// The arguments of mask_queue_item from the record's mask_config.
export function maskArgs(pdfPath: string, config: Partial<MaskConfig> | null | undefined) {
  const b = config?.b_copy;
  return {
    pdfPath,
    pagesToMask: typeof config?.pages_to_mask === 'number' ? config.pages_to_mask : 1,
    totalSheets: typeof config?.total_sheets === 'number' ? config.total_sheets : null,
    bCopy: b ? { pagesToMask: b.pages_to_mask, maskPosition: b.mask_position, pagesPerBCopy: b.pages_per_b_copy } : null,
  };
}

// What the registration came to: a uuid, or a refusal with the server's words.
type Registration = { uuid: string } | { refusal: string };

export class ItemUpload {
  private readonly paths: ItemPaths;

  constructor(
    private readonly deps: UploadDeps,
    itemDir: string,
    private readonly report: ProgressReceiver,
  ) {
    this.paths = itemPaths(itemDir);
  }

  private progress(percent: number) {
    this.report({ stem: this.paths.stem, percent, status: 'uploading', error: null });
  }

  private writeField(key: string, value: string) {
    return this.deps.host.invoke('write_json_field', { path: this.paths.recordPath, key, value });
  }

  async run(): Promise<void> {
    let attempts = 0;
    try {
      const text = await this.deps.host.invoke<string>('read_json', { path: this.paths.recordPath });
      const record = JSON.parse(text) as ItemRecord;
      attempts = attemptsOf(record);
      await this.stages(record);
    } catch (error) {
      const text = message(error);
      this.report({ stem: this.paths.stem, percent: 0, status: 'failed', error: text });
      // Each write on its own: the failure is already reported, and a write that fails leaves the
      // record as it was.
      await this.writeField('error', text).catch(() => {});
      await this.writeField('upload_attempts', String(attempts + 1)).catch(() => {});
      throw error;
    }
  }

  private async stages(record: ItemRecord) {
    const { pdfPath } = this.paths;
    if (!isSet(record.sheet_uuid) && record[DUPLICATE_UNCHECKED_KEY] === true) {
      if (await this.returnedAsDuplicate(record)) return;
    }

    if (!isSet(record.masked_copy_uuid)) {
      const maskedPath = await this.deps.host.invoke<string>('mask_queue_item', maskArgs(pdfPath, record.mask_config));
      record.masked_copy_uuid = await this.uploadPdf(maskedPath, (p) => this.progress(Math.round(0.45 * p)));
      await this.writeField('masked_copy_uuid', record.masked_copy_uuid as string);
    }
    this.progress(45);

    if (!isSet(record.full_copy_uuid)) {
      record.full_copy_uuid = await this.uploadPdf(pdfPath, (p) => this.progress(Math.round(45 + 0.45 * p)));
      await this.writeField('full_copy_uuid', record.full_copy_uuid as string);
    }
    this.progress(90);

    if (!isSet(record.sheet_uuid)) {
      const registration = await this.register(record);
      if ('refusal' in registration) {
        await this.writeField('server_rejection', registration.refusal);
        await this.returnToReview(registration.refusal);
        return;
      }
      await this.writeField('sheet_uuid', registration.uuid);
    }

    await this.deps.host.invoke('move_queue_item_to_completed', this.paths.move);
    this.report({ stem: this.paths.stem, percent: 100, status: 'done', error: null });
  }

  private async uploadPdf(path: string, onProgress: (percent: number) => void): Promise<string> {
    // The host sends the file from disk; the page only learns its size for the upload request.
    const size = await this.deps.fileSize(path);
    return uploadFile(
      { path, size, fileName: fileNameOf(path), contentType: 'application/pdf', purpose: SHEET_PURPOSE },
      { onProgress, stallMs: this.deps.stallMs ?? STALL_MS },
      { api: this.deps.api, put: this.deps.put, timers: this.deps.timers },
    );
  }

  private async register(record: ItemRecord): Promise<Registration> {
    try {
      const answer = await this.deps.api.request<{ uuid?: unknown } | null>({
        method: 'POST',
        path: SHEET_PATH,
        body: {
          full_copy: record.full_copy_uuid,
          masked_copy: record.masked_copy_uuid,
          parsed_data: record.result ?? null,
          scanning_window_format: record.scanning_window_format,
          scanned_at: record.scanned_at,
        },
        silent: true,
      });
      if (!isSet(answer.data?.uuid)) throw new Error(NO_SHEET_DATA);
      return { uuid: answer.data.uuid };
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      if (!REFUSAL_STATUSES.has(error.status)) throw new Error(NO_SHEET_DATA);
      return { refusal: refusalText(error.body) ?? refusedWithStatus(error.status) };
    }
  }

  // A copy queued without its duplicate check: check now. A match sends it back to review as a
  // duplicate (its duplicate count set, the mark cleared so that an Accept sends it for good).
  private async returnedAsDuplicate(record: ItemRecord): Promise<boolean> {
    const count =
      record.result && isSet(record.scanning_window_format)
        ? await checkDuplicates(this.deps.api, record.scanning_window_format, record.result)
        : null;
    if (count === null) throw new Error(DUPLICATE_CHECK_NOT_MADE);
    if (count === 0) return false;
    const text = await this.deps.host.invoke<string>('read_json', { path: this.paths.recordPath });
    const fresh = JSON.parse(text) as ItemRecord;
    delete fresh[DUPLICATE_UNCHECKED_KEY];
    fresh.duplicate_count = count;
    await this.deps.host.invoke('write_json', { path: this.paths.recordPath, json: JSON.stringify(fresh) });
    await this.returnToReview(DUPLICATE_RETURNED);
    return true;
  }

  private async returnToReview(text: string) {
    await this.deps.host.invoke('move_queue_item_to_pending', this.paths.move);
    this.report({ stem: this.paths.stem, percent: 0, status: 'returned', error: text });
  }
}
