// Format policies: the list and choices, one policy, create and update with the template the
// designer made and the blank page uploaded with it, and the blank page itself. What is stored here
// is what the station receives: the template with its exam sessions, the blank page by the
// policy's uuid.
import { randomUUID } from 'node:crypto';
import { requireUser } from './auth-routes.mjs';
import { describe, page } from './table.mjs';
import { fail, HttpError, ok, sendBytes } from './http.mjs';

export const POLICY_BASE = '/v1/digital_evaluation/answer_sheet_format_policy';
const STARTS_WELL = /^[A-Za-z0-9]/;
const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);

function findPolicy(state, uuid) {
  const policy = state.policies.find((p) => p.uuid === uuid);
  if (!policy) throw new HttpError(404, 'Format policy not found');
  return policy;
}

// Dropdown search: the text of the first rule that has one.
function searchText(body) {
  const rules = body?.filters?.rules ?? [];
  return String(rules.find((r) => r.value)?.value ?? body?.search ?? '').toLowerCase();
}

// Checks a create or update body and copies its fields onto `target`. Throws before changing
// anything, so a refused save leaves the stored policy as it was.
function applyPolicy(state, target, body) {
  const errors = [];
  const name = String(body.name ?? '');
  const shortName = String(body.short_name ?? '');
  if (!STARTS_WELL.test(name) || name.length > 255) errors.push('Enter a valid name');
  if (!STARTS_WELL.test(shortName) || shortName.length > 50) errors.push('Enter a valid short name');
  if ('template' in body && body.template !== null && !isObject(body.template)) errors.push('The template must be an object');
  if (body.blank_page) {
    const file = state.files.get(body.blank_page);
    if (!file?.bytes) errors.push('The blank page was not uploaded');
    else if (file.meta.content_type !== 'image/png') errors.push('The blank page must be a PNG image');
  }
  if (errors.length) throw new HttpError(422, errors.join('; '));
  for (const key of ['name', 'short_name', 'description', 'template', 'aggregation_field', 'blank_page']) {
    if (key in body) target[key] = body[key];
  }
  return target;
}

export function addPolicyRoutes(router, state) {
  router.add('PUT', `${POLICY_BASE}/dropdown/`, ({ req, res, body }) => {
    requireUser(state, req);
    const text = searchText(body);
    const rows = state.policies
      .filter((p) => p.name.toLowerCase().includes(text))
      .map((p) => ({ value: p.uuid, label: p.name }));
    ok(res, { rows });
  });
  router.add('GET', `${POLICY_BASE}/list/`, ({ req, res }) => {
    requireUser(state, req);
    ok(res, describe(
      [
        { key: 'name', title: 'Name', type: 'text' },
        { key: 'short_name', title: 'Short Name', type: 'text' },
        { key: 'aggregation_field', title: 'Aggregation Field', type: 'text' },
      ],
      [{ field: 'name', label: 'Name', operator: 'contains' }],
    ));
  });
  router.add('POST', `${POLICY_BASE}/list/`, ({ req, res, body, query }) => {
    requireUser(state, req);
    const rows = state.policies.map(({ uuid, name, short_name, aggregation_field }) => ({ uuid, name, short_name, aggregation_field }));
    ok(res, page(rows, body, query));
  });
  router.add('GET', `${POLICY_BASE}/{uuid}/blank_page/`, ({ req, res, params }) => {
    requireUser(state, req);
    const policy = findPolicy(state, params.uuid);
    const file = policy.blank_page ? state.files.get(policy.blank_page) : null;
    if (!file?.bytes) return fail(res, 404, 'This format policy has no blank page');
    sendBytes(res, 200, file.bytes, file.meta.content_type);
  });
  router.add('GET', `${POLICY_BASE}/{uuid}/`, ({ req, res, params }) => {
    requireUser(state, req);
    ok(res, findPolicy(state, params.uuid));
  });
  router.add('POST', `${POLICY_BASE}/`, ({ req, res, body }) => {
    requireUser(state, req);
    const policy = applyPolicy(state, { uuid: randomUUID(), description: '', template: null, aggregation_field: null, blank_page: null }, body);
    state.policies.push(policy);
    ok(res, { uuid: policy.uuid }, 'Answer sheet format policy created successfully');
  });
  router.add('PUT', `${POLICY_BASE}/{uuid}/`, ({ req, res, body, params }) => {
    requireUser(state, req);
    applyPolicy(state, findPolicy(state, params.uuid), body);
    ok(res, { uuid: params.uuid }, 'Answer sheet format policy updated successfully');
  });
}
