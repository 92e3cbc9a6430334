// Uploading one queued item: the masked copy, the full copy, then the sheet's registration, and
// the move to completed. What is in flight is written down before it is sent, so that a stage whose
// answer never came is not done twice: both copies' storage addresses are kept (in one write) before
// the first PUT, so a PUT goes again to the address it had and the file keeps its uuid; and the
// registration key is kept before the registration is sent, so a registration is looked for on the
// server before it is sent again (registration.ts).
//
// The uuids of finished stages are written with the next write the chain makes anyway: the copies'
// uuids with the registration key, the sheet's with the move to completed, and whatever this
// attempt learned with the `error` of a failed one. A job that stops half-way on a failure starts
// again at the first stage without its uuid; one stopped by the app closing may send a copy again,
// to the address kept for it, under the same uuid. Each write sets all its keys at once.
//
// Outcomes, reported to the progress receiver:
// - done: registered and moved to completed;
// - returned: the server refused the sheet (or, for a copy queued while the duplicate check could
//   not be made, the check found a match); the copy goes back to review with the words why;
// - failed: anything else; recorded as `error` and `upload_attempts`, the copy stays queued.
import { ApiError } from '@/lib/api/client';
import { STALL_MS, fileNameOf, requestUploadAddress, uploadFile, type UploadAddress } from '@/lib/api/fileUpload';
import { attemptsOf, editRecord, isSet, loadRecord, maskArgs, writeRecordField, type ItemRecord, type UploadEvent } from '@/features/scan-engine';
import type { UploadDeps } from './deps';
import { checkDuplicates } from './duplicates';
import { itemPaths, type ItemPaths } from './itemPaths';
import { REFUSAL_STATUSES, refusalText, refusedWithStatus } from './refusal';
import { IDEMPOTENCY_HEADER, REGISTRATION_KEY, findOwnRegistration, idempotencyKey } from './registration';

export const SHEET_PATH = '/v1/digital_evaluation/scanned_answer_sheet/';
export const SHEET_PURPOSE = 'scanned_answer_sheet';
export const NO_SHEET_DATA = 'scanned-answer-sheet request returned no data';
export const DUPLICATE_CHECK_NOT_MADE = 'the duplicate check could not be made';
export const DUPLICATE_RETURNED = 'Same IDs as a copy already uploaded';

// Set by the scan engine in the record of a sheet queued while the duplicate check could not be
// made (offline or server error); such a copy is checked before it is registered.
export const DUPLICATE_UNCHECKED_KEY = 'duplicate_unchecked';

// The storage address of a copy whose PUT began (its uuid and address, "UUID URL"), kept until the
// uuid is: a PUT that finished while no one was there to write its uuid (the page closed) is sent
// again to the same address, so the server keeps the one file under its one uuid.
export const MASKED_ADDRESS_KEY = 'masked_copy_upload';
export const FULL_ADDRESS_KEY = 'full_copy_upload';

const addressText = (a: UploadAddress) => `${a.uuid} ${a.presigned_url}`;
function addressFrom(value: unknown): UploadAddress | undefined {
  if (typeof value !== 'string') return undefined;
  const space = value.indexOf(' ');
  if (space <= 0 || space === value.length - 1) return undefined;
  return { uuid: value.slice(0, space), presigned_url: value.slice(space + 1) };
}
// A storage that refuses a PUT to an address it handed out earlier (expired, or already used up):
// the copy then goes up under a new address.
const REFUSED_PUT = /^presigned PUT failed with status 4\d\d$/;

export type ProgressReceiver = (event: UploadEvent) => void;

const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Kept here for the tests and callers that know them as the upload's.
export { attemptsOf, maskArgs };

// What the registration came to: a uuid, or a refusal with the server's words.
type Registration = { uuid: string } | { refusal: string };

// A copy to send: its file, the record keys of its uuid and of its storage address, and its size
// when the host told it with the masking.
interface CopyToSend {
  path: string;
  size?: number;
  uuidKey: 'masked_copy_uuid' | 'full_copy_uuid';
  addressKey: string;
  onProgress: (percent: number) => void;
  address?: UploadAddress;
  kept: boolean; // the address is one an earlier attempt kept
}

export class ItemUpload {
  private readonly paths: ItemPaths;
  // Keys this attempt learned and has not written yet (the uuids of finished stages).
  private unwritten: Record<string, string> = {};

  // `recordText`: the record the item was filed with just now, taken instead of reading it back.
  constructor(
    private readonly deps: UploadDeps,
    itemDir: string,
    private readonly report: ProgressReceiver,
    private readonly recordText?: string,
  ) {
    this.paths = itemPaths(itemDir);
  }

  private progress(percent: number) {
    this.report({ stem: this.paths.stem, percent, status: 'uploading', error: null });
  }

  private writeField(key: string, value: string, more?: Record<string, string>) {
    if (!more || Object.keys(more).length === 0) return writeRecordField(this.deps.host, this.paths.recordPath, key, value);
    return this.deps.host.write_json_field({ path: this.paths.recordPath, key, value, fields: more });
  }

  // Writes `fields` and whatever this attempt learned before, in one write.
  private async writeWithLearned(key: string, value: string, fields: Record<string, string> = {}) {
    const learned = this.unwritten;
    await this.writeField(key, value, { ...learned, ...fields });
    for (const k of Object.keys(learned)) if (this.unwritten[k] === learned[k]) delete this.unwritten[k];
  }

  private async loadRecord(): Promise<ItemRecord> {
    if (this.recordText !== undefined) return JSON.parse(this.recordText) as ItemRecord;
    return loadRecord(this.deps.host, this.paths.recordPath);
  }

  async run(): Promise<void> {
    let attempts = 0;
    try {
      const record = await this.loadRecord();
      attempts = attemptsOf(record);
      await this.stages(record);
    } catch (error) {
      const text = message(error);
      this.report({ stem: this.paths.stem, percent: 0, status: 'failed', error: text });
      // Each write on its own: the failure is already reported, and a write that fails leaves the
      // record as it was. The stages that finished in this attempt are kept with the error, so the
      // next attempt starts after them.
      await this.writeWithLearned('error', text).catch(() => {});
      await this.writeField('upload_attempts', String(attempts + 1)).catch(() => {});
      throw error;
    }
  }

  private async stages(record: ItemRecord) {
    const { pdfPath } = this.paths;
    // A registration may have reached the server without its answer: take that one.
    if (!isSet(record.sheet_uuid) && isSet(record[REGISTRATION_KEY])) {
      const own = await this.ownRegistration(record);
      if (own) {
        record.sheet_uuid = own;
        await this.writeField('sheet_uuid', own);
      }
    }
    if (!isSet(record.sheet_uuid) && record[DUPLICATE_UNCHECKED_KEY] === true) {
      if (await this.returnedAsDuplicate(record)) return;
    }

    const copies: CopyToSend[] = [];
    let pdfSize: number | undefined;
    if (!isSet(record.masked_copy_uuid)) {
      // The host answers the sizes of both copies with the masking: the upload requests announce them.
      const masked = await this.deps.host.mask_queue_item({ ...maskArgs(pdfPath, record.mask_config), sizes: true });
      const { path, size, sourceSize } = typeof masked === 'string' ? { path: masked, size: undefined, sourceSize: undefined } : masked;
      pdfSize = sourceSize;
      copies.push(this.copyToSend(record, path, size, 'masked_copy_uuid', MASKED_ADDRESS_KEY, (p) => this.progress(Math.round(0.45 * p))));
    }
    if (!isSet(record.full_copy_uuid)) {
      copies.push(this.copyToSend(record, pdfPath, pdfSize, 'full_copy_uuid', FULL_ADDRESS_KEY, (p) => this.progress(Math.round(45 + 0.45 * p))));
    }
    await this.keepAddresses(copies);

    for (const copy of copies) {
      if (copy.uuidKey === 'full_copy_uuid') this.progress(45);
      const uuid = await this.send(copy);
      record[copy.uuidKey] = uuid;
      this.unwritten[copy.uuidKey] = uuid;
    }
    if (!copies.some((c) => c.uuidKey === 'full_copy_uuid')) this.progress(45);
    this.progress(90);

    if (!isSet(record.sheet_uuid)) {
      const registration = await this.register(record);
      if ('refusal' in registration) {
        await this.writeWithLearned('server_rejection', registration.refusal);
        await this.returnToReview(registration.refusal);
        return;
      }
      this.unwritten.sheet_uuid = registration.uuid;
    }

    // The sheet's uuid (and anything else learned) goes into the record with the move.
    const fields = this.unwritten;
    await this.deps.host.move_queue_item_to_completed(Object.keys(fields).length ? { ...this.paths.move, fields } : this.paths.move);
    this.unwritten = {};
    this.report({ stem: this.paths.stem, percent: 100, status: 'done', error: null });
  }

  private copyToSend(
    record: ItemRecord,
    path: string,
    size: number | undefined,
    uuidKey: CopyToSend['uuidKey'],
    addressKey: string,
    onProgress: (percent: number) => void,
  ): CopyToSend {
    const earlier = addressFrom(record[addressKey]);
    return { path, size, uuidKey, addressKey, onProgress, address: earlier, kept: earlier !== undefined };
  }

  private async sizeOf(copy: CopyToSend): Promise<number> {
    // The host sends the file from disk; the page only learns its size for the upload request.
    copy.size ??= await this.deps.fileSize(copy.path);
    return copy.size;
  }

  private fileOf(copy: CopyToSend, size: number) {
    return { path: copy.path, size, fileName: fileNameOf(copy.path), contentType: 'application/pdf', purpose: SHEET_PURPOSE };
  }

  // A storage address for every copy that has none kept, all kept in the record (one write) before
  // the first PUT begins.
  private async keepAddresses(copies: CopyToSend[]) {
    const fresh: Record<string, string> = {};
    for (const copy of copies) {
      if (copy.address) continue;
      copy.address = await requestUploadAddress(this.deps, this.fileOf(copy, await this.sizeOf(copy)));
      fresh[copy.addressKey] = addressText(copy.address);
    }
    const [first, ...rest] = Object.entries(fresh);
    if (first) await this.writeField(first[0], first[1], Object.fromEntries(rest));
  }

  // PUTs one copy to its address; a kept address the storage no longer takes gives way to a new
  // one, kept before its PUT.
  private async send(copy: CopyToSend): Promise<string> {
    const size = await this.sizeOf(copy);
    const put = (address: UploadAddress) =>
      uploadFile(
        this.fileOf(copy, size),
        { onProgress: copy.onProgress, stallMs: this.deps.stallMs ?? STALL_MS, address },
        { api: this.deps.api, put: this.deps.put, timers: this.deps.timers },
      );
    if (copy.kept) {
      try {
        return await put(copy.address!);
      } catch (error) {
        if (!REFUSED_PUT.test(message(error))) throw error;
      }
    }
    if (copy.kept || !copy.address) {
      copy.address = await requestUploadAddress(this.deps, this.fileOf(copy, size));
      copy.kept = false;
      await this.writeField(copy.addressKey, addressText(copy.address));
    }
    return put(copy.address);
  }

  private registrationBody(record: ItemRecord) {
    return {
      full_copy: record.full_copy_uuid,
      masked_copy: record.masked_copy_uuid,
      parsed_data: record.result ?? null,
      scanning_window_format: record.scanning_window_format,
      scanned_at: record.scanned_at,
    };
  }

  private async register(record: ItemRecord): Promise<Registration> {
    const body = this.registrationBody(record);
    const key = idempotencyKey(String(record.full_copy_uuid), body);
    // Kept before the request goes out (with the copies' uuids): whatever happens to its answer,
    // the next attempt knows that this sheet may be registered already.
    await this.writeWithLearned(REGISTRATION_KEY, key);
    record[REGISTRATION_KEY] = key;
    try {
      const answer = await this.deps.api.request<{ uuid?: unknown } | null>({
        method: 'POST',
        path: SHEET_PATH,
        body,
        headers: [[IDEMPOTENCY_HEADER, key]],
        silent: true,
      });
      if (!isSet(answer.data?.uuid)) throw new Error(NO_SHEET_DATA);
      return { uuid: answer.data.uuid };
    } catch (error) {
      if (!(error instanceof ApiError)) throw error;
      if (!REFUSAL_STATUSES.has(error.status)) throw new Error(NO_SHEET_DATA);
      // Refused: nothing was registered, and an accepted copy is registered afresh.
      await this.writeField(REGISTRATION_KEY, '');
      return { refusal: refusalText(error.body) ?? refusedWithStatus(error.status) };
    }
  }

  // This sheet's registration among the server's sheets with its values, if there is one.
  private async ownRegistration(record: ItemRecord): Promise<string | null> {
    if (!record.result || !isSet(record.scanning_window_format) || !isSet(record.scanned_at)) return null;
    return findOwnRegistration(this.deps.api, {
      formatUuid: record.scanning_window_format,
      result: record.result,
      fullCopyName: fileNameOf(this.paths.pdfPath),
      scannedAt: record.scanned_at,
    });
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
    await editRecord(this.deps.host, this.paths.recordPath, (fresh) => {
      delete fresh[DUPLICATE_UNCHECKED_KEY];
      fresh.duplicate_count = count;
      return true;
    });
    await this.returnToReview(DUPLICATE_RETURNED);
    return true;
  }

  private async returnToReview(text: string) {
    await this.deps.host.move_queue_item_to_pending(this.paths.move);
    this.report({ stem: this.paths.stem, percent: 0, status: 'returned', error: text });
  }
}
