// File storage with presigned PUT addresses served here, and the scanned-sheet requests of the
// station's uploads: registration, duplicate check, uploaded count. Strict like a real server:
// - an address is signed for one file and expires (setting `uploadUrlLifeMs`);
// - a PUT must carry the announced Content-Type and exactly the announced number of bytes;
// - a sheet is registered only when both of its files went up, with the values it was read with;
// - refusals answer {error} as text, as an object of field lists, or as a list (the forms the UI
//   must turn into words).
// Every file keeps its SHA-256 and PUT count so tests can compare the stored bytes with the files on
// disk and see that a finished file was not sent twice (GET /__control/uploads).
import { createHash, createHmac, randomUUID } from 'node:crypto';
import { examSessions } from './state.mjs';
import { requireUser } from './auth-routes.mjs';
import { HttpError, fail, ok, sendBytes } from './http.mjs';

const SHEET_BASE = '/v1/digital_evaluation/scanned_answer_sheet';
const DEFAULT_URL_LIFE_MS = 15 * 60 * 1000;
const ISO_UTC = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?Z$/;

const STORAGE_CORS = {
  'Access-Control-Allow-Methods': 'GET, PUT, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Content-Disposition',
  'Access-Control-Max-Age': '600',
};

// Storage addresses answer the web view's cross-origin PUTs (no cookies). Answers a preflight
// itself and returns true then.
export function applyStorageCors(req, res, path) {
  if (!path.startsWith('/storage/')) return false;
  res.setHeader('Access-Control-Allow-Origin', req.headers.origin ?? '*');
  res.setHeader('Vary', 'Origin');
  for (const [k, v] of Object.entries(STORAGE_CORS)) res.setHeader(k, v);
  if (req.method !== 'OPTIONS') return false;
  res.writeHead(204).end();
  return true;
}

function sign(secret, uuid, expires) {
  return createHmac('sha256', secret).update(`${uuid}:${expires}`).digest('hex').slice(0, 32);
}

// A DRF-style refusal: {error: {field: [messages]}}.
const refuse = (status, error) => new HttpError(status, error);

function fieldsOf(parsed) {
  return Object.fromEntries((parsed?.fields ?? []).map((f) => [f.field_id, f.value]));
}

function sameFields(sheetFields, wanted) {
  const keys = Object.keys(wanted);
  return keys.length > 0 && keys.every((k) => sheetFields[k] === wanted[k]);
}

export function addUploadRoutes(router, state, { secret }) {
  const setting = (key, fallback) => state.settings[key] ?? fallback;

  router.add('POST', '/v1/core/upload_file/', ({ req, res, body }) => {
    requireUser(state, req);
    const errors = {};
    const length = body.content_length;
    if (!Number.isInteger(length) || length < 0) errors.content_length = ['Enter a byte count.'];
    if (typeof body.file_name !== 'string' || body.file_name.trim() === '') errors.file_name = ['This field is required.'];
    if (typeof body.purpose !== 'string' || body.purpose === '') errors.purpose = ['This field is required.'];
    if (typeof body.content_type !== 'string' || !/^[\w.+-]+\/[\w.+-]+$/.test(body.content_type)) {
      errors.content_type = ['Enter a media type.'];
    }
    if (Object.keys(errors).length) throw refuse(400, errors);
    const uuid = randomUUID();
    const expires = Date.now() + setting('uploadUrlLifeMs', DEFAULT_URL_LIFE_MS);
    state.files.set(uuid, {
      meta: { purpose: body.purpose, content_length: length, content_type: body.content_type, file_name: body.file_name },
      bytes: null,
      uploaded: false,
      sha256: null,
      puts: 0, // PUTs begun
      stores: 0, // PUTs that stored the whole file
      disposition: null,
    });
    const origin = `http://${req.headers.host}`;
    ok(res, { uuid, presigned_url: `${origin}/storage/${uuid}?expires=${expires}&signature=${sign(secret, uuid, expires)}` });
  });

  // The PUT reads its body as a stream: the bytes are hashed as they come, kept only when the
  // setting `keepUploadedBytes` is on (the default; benchmarks turn it off to hold memory flat).
  router.add('PUT', '/storage/{uuid}', async ({ req, res, params, query }) => {
    const file = state.files.get(params.uuid);
    const expires = Number(query.get('expires'));
    if (!file || query.get('signature') !== sign(secret, params.uuid, query.get('expires'))) {
      req.resume();
      return fail(res, 403, 'Signature does not match');
    }
    if (!(Date.now() <= expires)) {
      req.resume();
      return fail(res, 403, 'Request has expired');
    }
    const type = (req.headers['content-type'] ?? '').split(';')[0].trim();
    if (type !== file.meta.content_type) {
      req.resume();
      return fail(res, 403, `Content-Type ${type || '(none)'} does not match the upload (${file.meta.content_type})`);
    }
    file.puts += 1;
    const hash = createHash('sha256');
    const keep = setting('keepUploadedBytes', true) !== false || file.meta.purpose !== 'scanned_answer_sheet';
    const chunks = [];
    let size = 0;
    for await (const chunk of req) {
      size += chunk.length;
      hash.update(chunk);
      if (keep && size <= file.meta.content_length) chunks.push(chunk);
    }
    if (size !== file.meta.content_length) {
      return fail(res, 400, `Expected ${file.meta.content_length} bytes, received ${size}`);
    }
    file.bytes = keep ? Buffer.concat(chunks) : null;
    file.sha256 = hash.digest('hex');
    file.uploaded = true;
    file.stores += 1;
    file.disposition = req.headers['content-disposition'] ?? null;
    res.writeHead(200, { 'Content-Length': 0 }).end();
  }, { stream: true });

  router.add('GET', '/storage/{uuid}', ({ res, params, query }) => {
    const file = state.files.get(params.uuid);
    if (!file?.bytes || query.get('signature') !== sign(secret, params.uuid, query.get('expires'))) {
      return fail(res, 404, 'Not found');
    }
    sendBytes(res, 200, file.bytes, file.meta.content_type ?? 'application/octet-stream');
  });

  const sessionOf = (uuid) => examSessions(state).find((x) => x.uuid === uuid) ?? null;
  const duplicatesOf = (sessionUuid, wanted) =>
    state.sheets.filter((s) => s.scanning_window_format === sessionUuid && sameFields(s.parsed_fields, wanted));

  // A registration sent again with the Idempotency-Key of one already made (its answer lost) answers
  // that first registration instead of making a second sheet, as long as the sheet is still there.
  // Keys are the user's own.
  const registrations = (state.registrationKeys ??= new Map()); // "username key" -> sheet uuid

  router.add('POST', `${SHEET_BASE}/`, ({ req, res, body }) => {
    const { user } = requireUser(state, req);
    const key = typeof req.headers['idempotency-key'] === 'string' ? req.headers['idempotency-key'] : null;
    const earlier = key ? state.sheets.find((s) => s.uuid === registrations.get(`${user.username} ${key}`)) : undefined;
    if (earlier) return ok(res, { uuid: earlier.uuid }, 'Answer sheet registered');
    const errors = {};
    if (!sessionOf(body.scanning_window_format)) errors.scanning_window_format = ['Unknown exam session.'];
    for (const key of ['full_copy', 'masked_copy']) {
      const file = state.files.get(body[key]);
      if (!file) errors[key] = [`File "${body[key] ?? ''}" does not exist.`];
      else if (!file.uploaded) errors[key] = ['The file was not uploaded.'];
      else if (file.meta.purpose !== 'scanned_answer_sheet') errors[key] = ['The file is not a scanned answer sheet.'];
    }
    if (body.full_copy && body.full_copy === body.masked_copy) {
      errors.non_field_errors = ['The full and the masked copy must be different files.'];
    }
    const fields = body.parsed_data?.fields;
    if (!Array.isArray(fields) || fields.some((f) => typeof f?.field_id !== 'string' || typeof f?.value !== 'string')) {
      errors.parsed_data = ['Expected the values read, with a field id and a value for each field.'];
    }
    if (typeof body.scanned_at !== 'string' || !ISO_UTC.test(body.scanned_at)) errors.scanned_at = ['Enter a valid date/time.'];
    if (Object.keys(errors).length) throw refuse(400, errors);

    const parsed_fields = fieldsOf(body.parsed_data);
    if (setting('refuseDuplicates', false) && duplicatesOf(body.scanning_window_format, parsed_fields).length) {
      throw refuse(409, 'A sheet with these IDs is already registered.');
    }
    const sheet = {
      uuid: randomUUID(),
      scanning_window_format: body.scanning_window_format,
      full_copy: body.full_copy,
      masked_copy: body.masked_copy,
      parsed_data: body.parsed_data,
      parsed_fields,
      scanned_at: body.scanned_at,
      scanned_by: user.username,
      registered_at: new Date().toISOString(),
    };
    state.sheets.push(sheet);
    if (key) registrations.set(`${user.username} ${key}`, sheet.uuid);
    ok(res, { uuid: sheet.uuid }, 'Answer sheet registered');
  });

  router.add('POST', `${SHEET_BASE}/by_format/{uuid}/duplicate_check/`, ({ req, res, body, params }) => {
    requireUser(state, req);
    if (!sessionOf(params.uuid)) throw new HttpError(404, 'Exam session not found');
    const wanted = body.parsed_fields;
    if (!wanted || typeof wanted !== 'object' || Array.isArray(wanted)) {
      throw refuse(400, { parsed_fields: ['Expected an object of field values.'] });
    }
    ok(res, { duplicate_count: duplicatesOf(params.uuid, wanted).length });
  });

  router.add('GET', `${SHEET_BASE}/by_format/{uuid}/count/`, ({ req, res, params }) => {
    requireUser(state, req);
    if (!sessionOf(params.uuid)) throw new HttpError(404, 'Exam session not found');
    ok(res, { count: state.sheets.filter((s) => s.scanning_window_format === params.uuid).length });
  });

  // For tests: every stored file (without its bytes) and every registered sheet.
  router.add('GET', '/__control/uploads', ({ res }) => {
    const files = [...state.files.entries()].map(([uuid, f]) => ({
      uuid,
      ...f.meta,
      uploaded: Boolean(f.uploaded ?? f.bytes),
      sha256: f.sha256 ?? (f.bytes ? createHash('sha256').update(f.bytes).digest('hex') : null),
      puts: f.puts ?? 0,
      stores: f.stores ?? 0,
      disposition: f.disposition ?? null,
    }));
    const sheets = state.sheets.map(({ parsed_data: _unused, ...rest }) => rest);
    ok(res, { files, sheets });
  });
}
