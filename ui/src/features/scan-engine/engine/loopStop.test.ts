// What stopped the loop, from the host's error: a full disk is told by its kind, or by the
// system's words when the error carries no kind.
import { describe, expect, test } from 'vitest';
import { BridgeError } from '@/platform/bridge';
import { LoopStop, stopKindOf } from './loopStop';

describe('stopKindOf', () => {
  const diskFull = new BridgeError('failed to save record: Disk quota exceeded', 'disk_full');
  test.each([
    ['a disk_full error met while filing', new LoopStop('filing', diskFull), 'disk-full'],
    ['a disk_full error on its own', diskFull, 'disk-full'],
    ['the system words without a kind', new LoopStop('filing', new Error('failed to copy pdf: No space left on device')), 'disk-full'],
    ['another error of the watch folder', new LoopStop('watch-folder', new BridgeError('failed to read input folder: No such file or directory', 'file_not_found')), 'watch-folder'],
    ['an error outside any loop call', new Error('something else'), 'filing'],
  ])('%s', (_name, error, kind) => {
    expect(stopKindOf(error)).toBe(kind);
  });
});
