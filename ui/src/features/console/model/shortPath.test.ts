import { describe, expect, it } from 'vitest';
import { shortPath } from './shortPath';

describe('short folder paths', () => {
  it.each([
    ['~/scans', 20, '~/scans'],
    ['/tmp/exam-cell/december/semester-end/scanner-drop-folder', 40, '…/semester-end/scanner-drop-folder'],
    ['/tmp/exam-cell/december/semester-end/station-output-folder', 40, '…/semester-end/station-output-folder'],
    // A last segment longer than the box is kept whole: the box wraps it rather than lose it.
    ['/a/an-extremely-long-folder-name-of-the-scanner', 20, '…/an-extremely-long-folder-name-of-the-scanner'],
    ['/srv/in/', 6, '…/in'],
  ])('%s in %i characters', (path, max, short) => expect(shortPath(path, max)).toBe(short));
});
