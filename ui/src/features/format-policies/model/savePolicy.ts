// Saving a format policy: the template must be complete; the reference page goes up as the blank
// page, but only when it carries no marks (or the user says to save without it); then the policy.
import type { Notices } from '@/lib/notices';
import type { MarkCheck, Template } from '@/features/designer';
import type { PolicyBody, PolicyFields } from '../api';

export const INCOMPLETE = 'Complete the template: page size, at least 3 fiducials, and one bubble grid.';
export const BLANK_UPLOAD_FAILED = 'Could not upload the blank page';

export type MarksChoice = 'load-unmarked' | 'without-blank' | 'cancel';

export interface SaveDeps {
  notices: Notices;
  send(uuid: string | null, body: PolicyBody): Promise<unknown>; // the server client shows its own errors
  uploadBlank(bytes: Uint8Array, shortName: string): Promise<string>;
  checkMarks(template: Template): Promise<MarkCheck>;
  askAboutMarks(check: Exclude<MarkCheck, { kind: 'unmarked' }>): Promise<MarksChoice>;
}

export interface SaveInput {
  uuid: string | null;
  fields: PolicyFields;
  template: Template | null;
  // The stored template when the designer was never opened: sent back unchanged.
  storedTemplate?: unknown;
  blankPng: string | null; // base64 PNG of the reference page, when one was loaded
}

export type SaveOutcome = 'saved' | 'incomplete' | 'cancelled' | 'load-unmarked' | 'failed';

export function base64Bytes(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

export async function savePolicy(deps: SaveDeps, input: SaveInput): Promise<SaveOutcome> {
  const template = input.template ?? (input.storedTemplate as Template | undefined) ?? null;
  if (!template) {
    deps.notices.error(INCOMPLETE);
    return 'incomplete';
  }

  let blank = input.blankPng;
  if (blank && input.template) {
    const check = await deps.checkMarks(input.template);
    if (check.kind !== 'unmarked') {
      const choice = await deps.askAboutMarks(check);
      if (choice === 'cancel') return 'cancelled';
      if (choice === 'load-unmarked') return 'load-unmarked';
      blank = null;
    }
  }

  let dismiss = deps.notices.loading(input.uuid ? 'Updating answer sheet format policy' : 'Creating answer sheet format policy');
  try {
    let blankUuid: string | undefined;
    if (blank) {
      dismiss();
      dismiss = deps.notices.loading('Uploading blank page');
      try {
        blankUuid = await deps.uploadBlank(base64Bytes(blank), input.fields.short_name);
      } catch (error) {
        console.error('[savePolicy] blank page upload failed:', error);
        deps.notices.error(BLANK_UPLOAD_FAILED);
        return 'failed';
      }
    }
    const body: PolicyBody = { ...input.fields, template, ...(blankUuid ? { blank_page: blankUuid } : {}) };
    try {
      await deps.send(input.uuid, body);
    } catch {
      return 'failed'; // the server client showed the notice; the form keeps its values
    }
    return 'saved';
  } finally {
    dismiss();
  }
}
