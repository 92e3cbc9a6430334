// In-memory state of the stand-in and its seed: users with their modules, employees, format
// policies (template and blank page), scanning windows and the exam sessions built from them.
import { randomUUID } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const BUNDLED_SEED = fileURLToPath(new URL('../seed/', import.meta.url));

// Settings tests may change at run time (POST /__control/settings).
export function defaultSettings() {
  return {
    otpCode: '123456', // the one-time code every code session accepts
    captcha: 'accept', // "accept" any non-empty answer, or "reject" every answer
    pairingLifeMs: 120000, // a pairing code expires this long after it was made
    pinAttempts: 5, // wrong PINs before the server ends the session
  };
}

const MODULES = [
  {
    uuid: 'mod-home',
    name: 'Home',
    base_route: 'home',
    permissions: ['read'],
    menus: [{ label: 'Home', path: '/home' }],
  },
  {
    uuid: 'mod-assessment',
    name: 'Assessment',
    base_route: 'assessment',
    permissions: ['create', 'read', 'update', 'delete'],
    menus: [
      { label: 'Answer Sheet Scanning', path: '/assessment/digital-evaluation/answer-sheet-scanning/' },
      {
        label: 'Scanning Windows',
        path: '/assessment/digital-evaluation/answer-sheet-scanning-window/',
      },
      { label: 'Format Policies', path: '/assessment/digital-evaluation/answer-sheet-format-policy/' },
    ],
  },
];

function seedUsers() {
  return [
    {
      uuid: 'a1b2c3d4-0000-4000-8000-000000000001',
      username: 'demo',
      display_name: 'Demo Operator',
      email: 'demo@lumora.test',
      phone_number: '+919876543210',
      profile_image: null,
      pin: '123456',
      modules: MODULES,
    },
    {
      uuid: 'a1b2c3d4-0000-4000-8000-000000000002',
      username: 'clerk',
      display_name: 'Exam Clerk',
      email: 'clerk@lumora.test',
      phone_number: '+919876500000',
      profile_image: null,
      pin: null,
      modules: [MODULES[1]],
    },
  ];
}

function seedEmployees() {
  return [
    ['e-0001', 'EMP001', 'Asha Verma', 'Controller of Examinations'],
    ['e-0002', 'EMP002', 'Ravi Kumar', 'Scanning Operator'],
    ['e-0003', 'EMP003', 'Meera Nair', 'Scanning Operator'],
    ['e-0004', 'EMP004', 'Demo Operator', 'Exam Cell Assistant'],
  ].map(([uuid, code, label, designation]) => ({
    value: uuid,
    code,
    label,
    display_designation: designation,
    profile_image: null,
  }));
}

// The sheet format comes from a synthesizer output folder when one is given, else the bundled one.
export function loadSheetFormat(seedDir) {
  const dir = seedDir && existsSync(join(seedDir, 'template.json')) ? seedDir : BUNDLED_SEED;
  return {
    dir,
    template: JSON.parse(readFileSync(join(dir, 'template.json'), 'utf8')),
    blankPage: readFileSync(join(dir, 'blank.png')),
  };
}

export function createState({ seedDir } = {}) {
  const sheet = loadSheetFormat(seedDir);
  const users = seedUsers();
  const demo = users[0];
  const files = new Map(); // uuid -> {meta, bytes|null}
  const blankUuid = 'f0000000-0000-4000-8000-00000000b1a0';
  files.set(blankUuid, {
    meta: { file_name: 'blank.png', content_type: 'image/png', purpose: 'blank_page' },
    bytes: sheet.blankPage,
  });

  const policy = {
    uuid: 'b0000000-0000-4000-8000-000000000001',
    name: 'Semester End Answer Sheet',
    short_name: 'SEM-END',
    description: 'Standard 6-digit roll number sheet',
    template: sheet.template,
    aggregation_field: 'question_paper_id',
    blank_page: blankUuid,
  };
  const window = {
    uuid: 'c0000000-0000-4000-8000-000000000001',
    name: 'December Examinations 2026',
    short_name: 'DEC26',
    description: 'End-semester examinations',
    from_date: '2026-12-01',
    to_date: '2026-12-31',
    can_override_system: false,
    format_policies: [policy.uuid],
    allocations: ['e-0004'],
  };

  return {
    settings: defaultSettings(),
    seedDir: sheet.dir,
    users,
    employees: seedEmployees(),
    // The employee record of each user (allocations name employees).
    employeeOfUser: new Map([[demo.username, 'e-0004']]),
    sessions: new Map(), // sessionid -> {username, locked, pinAttemptsLeft}
    codeSessions: new Map(), // uuid -> {username, createdAt}
    pairings: new Map(), // uuid -> {code, createdAt, status: pending|confirmed|expired, username}
    files,
    policies: [policy],
    windows: [window],
    // Exam session uuid per (window, policy) pair, stable across restarts of the stand-in.
    examSessionIds: new Map([[`${window.uuid}/${policy.uuid}`, 'd0000000-0000-4000-8000-000000000001']]),
    sheets: [], // registered scanned sheets
  };
}

export function examSessionId(state, windowUuid, policyUuid) {
  const key = `${windowUuid}/${policyUuid}`;
  if (!state.examSessionIds.has(key)) state.examSessionIds.set(key, randomUUID());
  return state.examSessionIds.get(key);
}

// Every exam session of every window: one per format policy of the window.
export function examSessions(state) {
  const out = [];
  for (const w of state.windows) {
    for (const pUuid of w.format_policies) {
      const p = state.policies.find((x) => x.uuid === pUuid);
      if (!p) continue;
      out.push({ uuid: examSessionId(state, w.uuid, p.uuid), window: w, policy: p });
    }
  }
  return out;
}
