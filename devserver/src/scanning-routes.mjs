// Scanning windows, employees, exam sessions, file upload with presigned PUT
// addresses served here, and the scanned-sheet requests the station's uploads use.
import { createHmac, randomUUID } from 'node:crypto';
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { describe, page } from './table.mjs';
import { fail, HttpError, ok, sendBytes } from './http.mjs';

const WINDOW_BASE = '/v1/digital_evaluation/answer_sheet_scanning_window';
const SHEET_BASE = '/v1/digital_evaluation/scanned_answer_sheet';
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

function signature(secret, uuid) {
  return createHmac('sha256', secret).update(uuid).digest('hex').slice(0, 32);
}

export function addScanningRoutes(router, state, { secret }) {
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

  // File upload: a presigned storage address on this server; the bytes are PUT there.
  router.add('POST', '/v1/core/upload_file/', ({ req, res, body }) => {
    requireUser(state, req);
    const length = Number(body.content_length);
    if (!Number.isInteger(length) || length < 0) throw new HttpError(400, 'content_length must be a byte count');
    if (typeof body.file_name !== 'string' || body.file_name === '') throw new HttpError(400, 'file_name is required');
    const uuid = randomUUID();
    state.files.set(uuid, {
      meta: { purpose: body.purpose, content_length: length, content_type: body.content_type, file_name: body.file_name },
      bytes: null,
    });
    const origin = `http://${req.headers.host}`;
    ok(res, { uuid, presigned_url: `${origin}/storage/${uuid}?signature=${signature(secret, uuid)}` });
  });
  router.add('PUT', '/storage/{uuid}', ({ res, params, query, raw }) => {
    const file = state.files.get(params.uuid);
    if (!file || query.get('signature') !== signature(secret, params.uuid)) {
      return fail(res, 403, 'Signature does not match');
    }
    if (file.meta.content_length !== undefined && raw.length !== file.meta.content_length) {
      return fail(res, 400, `Expected ${file.meta.content_length} bytes, received ${raw.length}`);
    }
    file.bytes = raw;
    res.writeHead(200).end();
  });
  router.add('GET', '/storage/{uuid}', ({ res, params, query }) => {
    const file = state.files.get(params.uuid);
    if (!file?.bytes || query.get('signature') !== signature(secret, params.uuid)) return fail(res, 404, 'Not found');
    sendBytes(res, 200, file.bytes, file.meta.content_type ?? 'application/octet-stream');
  });

  // Scanned sheets: registration, duplicate check and the uploaded count.
  const sessionOf = (uuid) => {
    const s = examSessions(state).find((x) => x.uuid === uuid);
    if (!s) throw new HttpError(404, 'Exam session not found');
    return s;
  };
  const idsOf = (parsed) => Object.fromEntries((parsed?.fields ?? []).map((f) => [f.field_id, f.value]));
  router.add('POST', `${SHEET_BASE}/`, ({ req, res, body }) => {
    const { user } = requireUser(state, req);
    sessionOf(body.scanning_window_format);
    for (const key of ['full_copy', 'masked_copy']) {
      if (!state.files.get(body[key])?.bytes) throw new HttpError(422, `The ${key.replace('_', ' ')} was not uploaded`);
    }
    const sheet = {
      uuid: randomUUID(),
      scanning_window_format: body.scanning_window_format,
      full_copy: body.full_copy,
      masked_copy: body.masked_copy,
      parsed_data: body.parsed_data,
      parsed_fields: idsOf(body.parsed_data),
      scanned_at: body.scanned_at,
      scanned_by: user.username,
    };
    state.sheets.push(sheet);
    ok(res, { uuid: sheet.uuid }, 'Answer sheet registered');
  });
  router.add('POST', `${SHEET_BASE}/by_format/{uuid}/duplicate_check/`, ({ req, res, body, params }) => {
    requireUser(state, req);
    sessionOf(params.uuid);
    const wanted = body.parsed_fields ?? {};
    const duplicate_count = state.sheets.filter(
      (s) => s.scanning_window_format === params.uuid &&
        Object.entries(wanted).every(([k, v]) => s.parsed_fields[k] === v),
    ).length;
    ok(res, { duplicate_count });
  });
  router.add('GET', `${SHEET_BASE}/by_format/{uuid}/count/`, ({ req, res, params }) => {
    requireUser(state, req);
    sessionOf(params.uuid);
    ok(res, { count: state.sheets.filter((s) => s.scanning_window_format === params.uuid).length });
  });
}
