import { expect, test } from 'vitest';
import { readinessRows, readinessView } from './readiness';
import { template } from './testCopies';

const ready = {
  sessionName: 'Physics — W1',
  template,
  inputFolder: '~/scans',
  outputFolder: '~/out',
  folderReachable: true,
  inFolder: 1,
  online: true,
};

test('all fine: the session name, fields and columns, the folder with "1 PDF waiting"', () => {
  expect(readinessRows(ready).map((r) => [r.fine, r.title, r.detail])).toEqual([
    [true, 'Exam session selected', 'Physics — W1'],
    [true, 'Template loaded', '2 fields, 5 bubble columns'],
    [true, 'Watch folder reachable', '~/scans · 1 PDF waiting'],
    [true, 'Connected', 'Uploads go straight to evaluation'],
  ]);
});

test.each([
  [{ inFolder: 0 }, 'folders', true, 'Watch folder reachable', '~/scans · 0 PDFs waiting'],
  [{ folderReachable: false }, 'folders', false, "Watch folder can't be opened", '~/scans · 1 PDF waiting'],
  [{ outputFolder: null }, 'folders', false, 'Scan folders not set', 'Set them from "Scan folders"'],
  [{ template: { fields: [] } }, 'template', false, 'Template not loaded', 'Loads with the exam session'],
  [{ template: { fields: [{ id: 'a', columns: 4 }] } }, 'template', true, 'Template loaded', '1 field, 4 bubble columns'],
  [{ sessionName: null }, 'session', false, 'No exam session selected', 'Pick the question paper you are scanning'],
  [{ online: false }, 'connection', false, 'No connection', 'You can still scan; uploads wait for the connection'],
])('%o → %s row', (change, key, fine, title, detail) => {
  const row = readinessRows({ ...ready, ...change }).find((r) => r.key === key);
  expect(row).toEqual({ key, fine, title, detail });
});

// The heading over the rows. A stop on a fault is told in the console's own words even when every row
// is fine (a full disk), and never as "Ready to scan".
test.each([
  ['ready', {}, null, true, 'Ready to scan', 'Everything checks out. Press Start scanning, then drop PDFs into the folder.'],
  ['a row to sort out', { online: false }, null, false, 'Almost ready', 'Sort out the items marked below, then press Start scanning.'],
  [
    'stopped on a full disk',
    {},
    { kind: 'disk-full' },
    false,
    'Stopped on an error',
    'The output disk is full. Free some space on the disk of the output folder (~/out), then press Resume scanning.',
  ],
  [
    'stopped, the watch folder gone',
    { folderReachable: false },
    { kind: 'watch-folder' },
    false,
    'Stopped on an error',
    'The watch folder could not be read. Check that the folder still exists and this computer can open it, then press Resume scanning.',
  ],
  [
    'stopped, filing refused',
    {},
    { kind: 'filing' },
    false,
    'Stopped on an error',
    'A sheet could not be filed. Check that the output folder still exists and this computer can write to it, then press Resume scanning.',
  ],
] as const)('%s → "%s"', (_name, change, stop, isReady, heading, text) => {
  const view = readinessView({ ...ready, ...change }, stop);
  expect([view.ready, view.heading, view.text]).toEqual([isReady, heading, text]);
  expect(view.rows).toEqual(readinessRows({ ...ready, ...change }));
});
