// How a failed host call of the scan loop stops it, and what the stop means for the operator.
import { hostErrorKind } from '@/platform/bridge';
import { errorText } from '../reading';
import type { StopKind } from '../state';

// A host call of the loop that failed, with what its failure means for the operator.
export class LoopStop extends Error {
  constructor(
    readonly kind: StopKind,
    readonly hostError: unknown,
  ) {
    super(errorText(hostError));
  }
}

// A full disk says so whichever call met it: the host's disk_full kind, or the system's words in
// an error that carries no kind.
const NO_SPACE = /no space left on device/i;
export function stopKindOf(error: unknown): StopKind {
  const hostError = error instanceof LoopStop ? error.hostError : error;
  if (hostErrorKind(hostError) === 'disk_full' || NO_SPACE.test(errorText(error))) return 'disk-full';
  return error instanceof LoopStop ? error.kind : 'filing';
}

// Runs one host call of the loop; its failure stops the loop as `kind`.
export async function orStop<T>(kind: StopKind, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    throw new LoopStop(kind, error);
  }
}
