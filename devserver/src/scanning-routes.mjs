// Scanning windows, format policies, employees and exam sessions. File storage and the scanned-sheet
// requests of the station's uploads are in upload-routes.mjs.
import { randomUUID } from 'node:crypto';
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { describe, page } from './table.mjs';
import { fail, HttpError, ok, sendBytes } from './http.mjs';

const WINDOW_BASE = '/v1/digital_evaluation/answer_sheet_scanning_window';
const POLICY_BASE = '/v1/digital_evaluation/answer_sheet_format_policy';
const STARTS_WELL = /^[A-Za-z0-9]/;
const DATE = /^\d{4}-\d{2}-\d{2}$/;

function validateWindow(state, body) {
  const errors = [];
  if (!STARTS_WELL.test(String(body.name ?? '')) || body.name.length > 255) errors.push('Enter a valid name');
  if (!STARTS_WELL.test(String(body.short_name ?? '')) || body.short_name.length > 50) {
    errors.push('Enter a valid short name');
  }
  const policies = Array.isArray(body.format_policies) ? body.format_policies : [];
  if (policies.length === 0) errors.push('Select at least one format policy');
  if (policies.some((p) => !state.policies.some((x) => x.uuid === p))) errors.push('Unknown format policy');
  if (!DATE.test(String(body.from_date ?? '')) || !DATE.test(String(body.to_date ?? ''))) {
    errors.push('Dates must be given as YYYY-MM-DD');
  } else if (!(body.from_date < body.to_date)) {
    errors.push('From date must be before to date');
  }
  const allocations = Array.isArray(body.allocations) ? body.allocations : [];
  if (allocations.some((e) => !state.employees.some((x) => x.value === e))) errors.push('Unknown employee');
  if (errors.length) throw new HttpError(422, errors.join('; '));
  return {
    name: body.name,
    short_name: body.short_name,
    description: body.description ?? '',
    from_date: body.from_date,
    to_date: body.to_date,
    can_override_system: Boolean(body.can_override_system),
    format_policies: policies,
    allocations,
  };
}

function windowDetail(state, w) {
  return {
    ...w,
    format_policies: w.format_policies.map((uuid) => ({
      format_policy: uuid,
      name: state.policies.find((p) => p.uuid === uuid)?.name ?? '',
    })),
    allocations: w.allocations.map((uuid) => ({
      employee: uuid,
      name: state.employees.find((e) => e.value === uuid)?.label ?? '',
    })),
  };
}

function windowRow(state, w) {
  return {
    uuid: w.uuid,
    name: w.name,
    short_name: w.short_name,
    from_date: w.from_date,
    to_date: w.to_date,
    format_policies: w.format_policies.map((u) => state.policies.find((p) => p.uuid === u)?.name).join(', '),
    allocations: w.allocations.length,
    can_override_system: w.can_override_system,
  };
}

function findOr404(list, uuid, what) {
  const item = list.find((x) => x.uuid === uuid);
  if (!item) throw new HttpError(404, `${what} not found`);
  return item;
}

// Dropdown search: rules on the given fields, any of which may contain the typed text.
function searchText(body) {
  const rules = body?.filters?.rules ?? [];
  return String(rules.find((r) => r.value)?.value ?? body?.search ?? '').toLowerCase();
}

export function addScanningRoutes(router, state) {
  // Scanning windows.
  router.add('GET', `${WINDOW_BASE}/list/`, ({ req, res }) => {
    requireUser(state, req);
    ok(res, describe(
      [
        { key: 'name', title: 'Name', type: 'text' },
        { key: 'short_name', title: 'Short Name', type: 'text' },
        { key: 'format_policies', title: 'Format Policies', type: 'text' },
        { key: 'from_date', title: 'From Date', type: 'date' },
        { key: 'to_date', title: 'To Date', type: 'date' },
        { key: 'allocations', title: 'Allocated Employees', type: 'number' },
      ],
      [
        { field: 'name', label: 'Name', operator: 'contains' },
        { field: 'short_name', label: 'Short Name', operator: 'contains' },
      ],
    ));
  });
  router.add('POST', `${WINDOW_BASE}/list/`, ({ req, res, body, query }) => {
    requireUser(state, req);
    ok(res, page(state.windows.map((w) => windowRow(state, w)), body, query));
  });
  router.add('GET', `${WINDOW_BASE}/{uuid}/`, ({ req, res, params }) => {
    requireUser(state, req);
    ok(res, windowDetail(state, findOr404(state.windows, params.uuid, 'Scanning window')));
  });
  router.add('POST', `${WINDOW_BASE}/`, ({ req, res, body }) => {
    requireUser(state, req);
    const w = { uuid: randomUUID(), ...validateWindow(state, body) };
    state.windows.push(w);
    ok(res, { uuid: w.uuid }, 'Answer sheet scanning window created successfully');
  });
  router.add('PUT', `${WINDOW_BASE}/{uuid}/`, ({ req, res, body, params }) => {
    requireUser(state, req);
    const w = findOr404(state.windows, params.uuid, 'Scanning window');
    Object.assign(w, validateWindow(state, body));
    ok(res, { uuid: w.uuid }, 'Answer sheet scanning window updated successfully');
  });

  // Employees.
  router.add('PUT', '/v1/hr/employee/dropdown/', ({ req, res, body }) => {
    requireUser(state, req);
    const text = searchText(body);
    const rows = state.employees.filter((e) =>
      [e.code, e.label, e.display_designation].some((v) => v.toLowerCase().includes(text)),
    );
    ok(res, { rows });
  });

  // Format policies.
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
    const rows = state.policies.map(({ uuid, name, short_name, aggregation_field }) => ({
      uuid, name, short_name, aggregation_field,
    }));
    ok(res, page(rows, body, query));
  });
  router.add('GET', `${POLICY_BASE}/{uuid}/blank_page/`, ({ req, res, params }) => {
    requireUser(state, req);
    const policy = findOr404(state.policies, params.uuid, 'Format policy');
    const file = policy.blank_page ? state.files.get(policy.blank_page) : null;
    if (!file?.bytes) return fail(res, 404, 'This format policy has no blank page');
    sendBytes(res, 200, file.bytes, file.meta.content_type);
  });
  router.add('GET', `${POLICY_BASE}/{uuid}/`, ({ req, res, params }) => {
    requireUser(state, req);
    ok(res, findOr404(state.policies, params.uuid, 'Format policy'));
  });
  const savePolicy = (target, body) => {
    if (!STARTS_WELL.test(String(body.name ?? ''))) throw new HttpError(422, 'Enter a valid name');
    if (!STARTS_WELL.test(String(body.short_name ?? ''))) throw new HttpError(422, 'Enter a valid short name');
    if (body.blank_page && !state.files.get(body.blank_page)?.bytes) {
      throw new HttpError(422, 'The blank page was not uploaded');
    }
    for (const key of ['name', 'short_name', 'description', 'template', 'aggregation_field', 'blank_page']) {
      if (key in body) target[key] = body[key];
    }
    return target;
  };
  router.add('POST', `${POLICY_BASE}/`, ({ req, res, body }) => {
    requireUser(state, req);
    const policy = savePolicy({ uuid: randomUUID(), template: null, blank_page: null }, body);
    state.policies.push(policy);
    ok(res, { uuid: policy.uuid }, 'Answer sheet format policy created successfully');
  });
  router.add('PUT', `${POLICY_BASE}/{uuid}/`, ({ req, res, body, params }) => {
    requireUser(state, req);
    savePolicy(findOr404(state.policies, params.uuid, 'Format policy'), body);
    ok(res, { uuid: params.uuid }, 'Answer sheet format policy updated successfully');
  });

  // Exam sessions open to the user: the format policies of the windows the user is allocated to.
  router.add('GET', '/v1/digital_evaluation/answer_sheet_scanning/format/list/', ({ req, res }) => {
    const { user } = requireUser(state, req);
    const employee = state.employeeOfUser.get(user.username);
    const data = examSessions(state)
      .filter((s) => s.window.allocations.includes(employee))
      .map((s) => ({
        uuid: s.uuid,
        scanning_window: { uuid: s.window.uuid, name: s.window.name, short_name: s.window.short_name },
        format_policy: {
          uuid: s.policy.uuid,
          name: s.policy.name,
          short_name: s.policy.short_name,
          template: s.policy.template,
          aggregation_field: s.policy.aggregation_field,
        },
      }));
    ok(res, data);
  });
}
