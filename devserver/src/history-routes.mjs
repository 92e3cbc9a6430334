// Requests of the console's rail: the sheets uploaded for an exam session, counted per value of
// the format policy's aggregation field (a field id or a field's system label); the sheet list of
// a group (its table description and rows) and a sheet's masked copy. The full copy, ID
// corrections and removals are answered by review-routes.mjs.
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { HttpError, ok, sendBytes } from './http.mjs';
import { describe, page } from './table.mjs';

// Column titles of the system labels, as the institution's server words them.
const SYSTEM_LABEL_TITLES = {
  roll_number: 'Roll Number',
  enrollment_number: 'Enrollment Number',
  roll_number_enrollment_number: 'Roll / Enrollment No.',
  booklet_number: 'Booklet Number',
  question_paper_id: 'Question Paper ID',
};

const SHEET_BASE = '/v1/digital_evaluation/scanned_answer_sheet';

// The stored key of the aggregation field: the template field it names, by id or system label.
function aggregationKey(session) {
  const wanted = session.policy?.aggregation_field;
  if (!wanted) return null;
  const field = (session.policy.template?.fields ?? []).find((f) => f.id === wanted || f.system_label === wanted);
  return field?.id ?? wanted;
}

// {label, count} per value, the most sheets first, then by label.
export function groupedCounts(sheets, key) {
  const counts = new Map();
  for (const sheet of sheets) {
    const label = String(sheet.parsed_fields?.[key] ?? '');
    counts.set(label, (counts.get(label) ?? 0) + 1);
  }
  return [...counts.entries()]
    .map(([label, count]) => ({ label, count }))
    .sort((a, b) => b.count - a.count || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
}

function sessionOr404(state, uuid) {
  const session = examSessions(state).find((s) => s.uuid === uuid);
  if (!session) throw new HttpError(404, 'Exam session not found');
  return session;
}

// Fields with a system label: each is a column "parsed_{system_label}" of the list.
const labelledFields = (session) => (session.policy.template?.fields ?? []).filter((f) => f.system_label);

function listRow(state, session, sheet) {
  const row = {
    uuid: sheet.uuid,
    full_copy_name: state.files.get(sheet.full_copy)?.meta.file_name ?? `${sheet.uuid}.pdf`,
    scanned_at: sheet.scanned_at ?? null,
  };
  for (const field of labelledFields(session)) row[`parsed_${field.system_label}`] = sheet.parsed_fields?.[field.id] ?? '';
  return row;
}

export function addHistoryRoutes(router, state) {
  router.add('GET', `${SHEET_BASE}/by_format/{uuid}/list/`, ({ req, res, params }) => {
    requireUser(state, req);
    const session = sessionOr404(state, params.uuid);
    const columns = [
      { key: 'full_copy_name', title: 'File', type: 'text' },
      ...labelledFields(session).map((f) => ({ key: `parsed_${f.system_label}`, title: f.label ?? SYSTEM_LABEL_TITLES[f.system_label] ?? f.system_label, type: 'text' })),
      { key: 'scanned_at', title: 'Scanned At', type: 'date' },
    ];
    ok(res, describe(columns, [{ field: 'full_copy_name', label: 'File', operator: 'contains' }]));
  });

  // Rows of the user's sheets; `label` is a group's aggregation value, or "all".
  router.add('POST', `${SHEET_BASE}/by_format/{uuid}/list/`, ({ req, res, params, body, query }) => {
    const { user } = requireUser(state, req);
    const session = sessionOr404(state, params.uuid);
    const label = query.get('label') ?? 'all';
    const key = aggregationKey(session);
    const mine = state.sheets.filter(
      (s) => s.scanning_window_format === params.uuid && s.scanned_by === user.username && (label === 'all' || (key && String(s.parsed_fields?.[key] ?? '') === label)),
    );
    ok(res, page(mine.map((s) => listRow(state, session, s)), body, query));
  });

  router.add('GET', `${SHEET_BASE}/detail/{uuid}/masked_copy/`, ({ req, res, params }) => {
    requireUser(state, req);
    const sheet = state.sheets.find((s) => s.uuid === params.uuid);
    if (!sheet) throw new HttpError(404, 'Scanned answer sheet not found');
    const file = state.files.get(sheet.masked_copy);
    if (!file?.bytes) throw new HttpError(404, 'The masked copy of this sheet is not stored');
    sendBytes(res, 200, file.bytes, 'application/pdf');
  });

  router.add('GET', `${SHEET_BASE}/by_format/{uuid}/grouped/`, ({ req, res, params }) => {
    const { user } = requireUser(state, req);
    const session = sessionOr404(state, params.uuid);
    const key = aggregationKey(session);
    if (!key) throw new HttpError(400, 'The format policy has no aggregation field');
    const mine = state.sheets.filter((s) => s.scanning_window_format === params.uuid && s.scanned_by === user.username);
    ok(res, { rows: groupedCounts(mine, key) });
  });
}
