// Requests of the console's rail: the sheets uploaded for an exam session, counted per value of
// the format policy's aggregation field (a field id or a field's system label).
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { HttpError, ok } from './http.mjs';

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

export function addHistoryRoutes(router, state) {
  router.add('GET', `${SHEET_BASE}/by_format/{uuid}/grouped/`, ({ req, res, params }) => {
    const { user } = requireUser(state, req);
    const session = examSessions(state).find((s) => s.uuid === params.uuid);
    if (!session) throw new HttpError(404, 'Exam session not found');
    const key = aggregationKey(session);
    if (!key) throw new HttpError(400, 'The format policy has no aggregation field');
    const mine = state.sheets.filter((s) => s.scanning_window_format === params.uuid && s.scanned_by === user.username);
    ok(res, { rows: groupedCounts(mine, key) });
  });
}
