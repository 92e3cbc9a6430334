// Requests of the duplicate comparison: the uploaded sheets that share a scan's IDs, an uploaded
// sheet's full copy, correcting an uploaded sheet's IDs and removing it from evaluation. Faults are
// injected on these paths like on any other (/__control/faults).
//
// Tests also seed uploaded sheets directly (POST /__control/sheets) so that a scan can meet a
// duplicate without uploading one first.
import { randomUUID } from 'node:crypto';
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { HttpError, ok, sendBytes } from './http.mjs';

const SHEET_BASE = '/v1/digital_evaluation/scanned_answer_sheet';
const DIGITS = /^\d+$/;

// parsed_fields arrives as JSON text in the query; it must be an object of text values.
function parsedFieldsOf(text) {
  let value;
  try {
    value = JSON.parse(text ?? '');
  } catch {
    throw new HttpError(400, 'parsed_fields must be JSON text of an object');
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, 'parsed_fields must be an object');
  for (const v of Object.values(value)) if (typeof v !== 'string') throw new HttpError(400, 'parsed_fields values must be text');
  return value;
}

function sheetOr404(state, uuid) {
  const sheet = state.sheets.find((s) => s.uuid === uuid);
  if (!sheet) throw new HttpError(404, 'Scanned answer sheet not found');
  return sheet;
}

// Who scanned a sheet, as the list shows it: the user's display name with the code and
// department of the user's employee record.
function scannedBy(state, username) {
  const user = state.users?.find((u) => u.username === username);
  const employee = state.employees.find((e) => e.value === state.employeeOfUser.get(username));
  return {
    user_display_name: user?.display_name ?? username ?? '',
    code: employee?.code ?? '',
    department_label: employee ? 'Examination Cell' : '',
  };
}

function duplicateRow(state, sheet) {
  return {
    uuid: sheet.uuid,
    full_copy_name: state.files.get(sheet.full_copy)?.meta.file_name ?? `${sheet.uuid}.pdf`,
    scanned_by: scannedBy(state, sheet.scanned_by),
    scanned_at: sheet.scanned_at ?? null,
    created_at: sheet.created_at ?? sheet.registered_at ?? sheet.scanned_at ?? null,
    parsed_fields: sheet.parsed_fields,
  };
}

// Writes new values into the stored result too, so that a later look at the sheet agrees.
function setParsedFields(sheet, changes) {
  sheet.parsed_fields = { ...sheet.parsed_fields, ...changes };
  for (const field of sheet.parsed_data?.fields ?? []) {
    if (field.field_id in changes) field.value = changes[field.field_id];
  }
}

export function addReviewRoutes(router, state) {
  router.add('POST', `${SHEET_BASE}/by_format/{uuid}/duplicates/`, ({ req, res, params, query }) => {
    requireUser(state, req);
    if (!examSessions(state).some((s) => s.uuid === params.uuid)) throw new HttpError(404, 'Exam session not found');
    const wanted = parsedFieldsOf(query.get('parsed_fields'));
    const limit = Math.max(1, Math.min(100, Number(query.get('limit')) || 20));
    const page = Math.max(1, Number(query.get('page')) || 1);
    const matches = state.sheets.filter(
      (s) => s.scanning_window_format === params.uuid && Object.entries(wanted).every(([k, v]) => s.parsed_fields[k] === v),
    );
    const rows = matches.slice((page - 1) * limit, page * limit).map((s) => duplicateRow(state, s));
    ok(res, { rows, count: matches.length, page, limit });
  });

  router.add('GET', `${SHEET_BASE}/detail/{uuid}/full_copy/`, ({ req, res, params }) => {
    requireUser(state, req);
    const sheet = sheetOr404(state, params.uuid);
    const file = state.files.get(sheet.full_copy);
    if (!file?.bytes) throw new HttpError(404, 'The full copy of this sheet is not stored');
    sendBytes(res, 200, file.bytes, 'application/pdf');
  });

  router.add('PUT', `${SHEET_BASE}/{uuid}/parsed_fields/`, ({ req, res, params, body }) => {
    requireUser(state, req);
    const sheet = sheetOr404(state, params.uuid);
    const changes = body?.parsed_fields;
    if (!changes || typeof changes !== 'object' || Array.isArray(changes) || Object.keys(changes).length === 0) {
      throw new HttpError(422, 'parsed_fields must name at least one field');
    }
    for (const [key, value] of Object.entries(changes)) {
      if (!(key in sheet.parsed_fields)) throw new HttpError(422, `Unknown field ${key}`);
      if (typeof value !== 'string' || !DIGITS.test(value)) throw new HttpError(422, `${key} must be digits`);
    }
    setParsedFields(sheet, changes);
    ok(res, duplicateRow(state, sheet), 'Parsed fields updated successfully');
  });

  router.add('DELETE', `${SHEET_BASE}/{uuid}/`, ({ req, res, params }) => {
    requireUser(state, req);
    const sheet = sheetOr404(state, params.uuid);
    state.sheets.splice(state.sheets.indexOf(sheet), 1);
    ok(res, { uuid: sheet.uuid }, 'Scanned answer sheet removed successfully');
  });

  // Test control: an uploaded sheet with the given IDs (and optional full copy bytes as base64).
  router.add('POST', '/__control/sheets', ({ res, body }) => {
    const session = examSessions(state).find((s) => s.uuid === body.scanning_window_format) ?? examSessions(state)[0];
    if (!session) throw new HttpError(404, 'No exam session to add the sheet to');
    const parsed = body.parsed_fields ?? {};
    const fullCopy = randomUUID();
    state.files.set(fullCopy, {
      meta: { purpose: 'scanned_answer_sheet', content_type: 'application/pdf', file_name: body.full_copy_name ?? 'uploaded.pdf' },
      bytes: body.full_copy_base64 ? Buffer.from(body.full_copy_base64, 'base64') : null,
    });
    const now = new Date().toISOString();
    const sheet = {
      uuid: randomUUID(),
      scanning_window_format: session.uuid,
      full_copy: fullCopy,
      masked_copy: null,
      parsed_data: { fields: Object.entries(parsed).map(([field_id, value]) => ({ field_id, value })) },
      parsed_fields: { ...parsed },
      scanned_at: body.scanned_at ?? now,
      created_at: body.created_at ?? now,
      scanned_by: body.scanned_by ?? 'demo',
    };
    state.sheets.push(sheet);
    ok(res, { uuid: sheet.uuid, scanning_window_format: session.uuid });
  });
}
