// How a failed host call of the scan loop stops it, and what the stop means for the operator.
import { errorText } from '../reading';
import type { StopKind } from '../state';

// A host call of the loop that failed, with what its failure means for the operator.
export class LoopStop extends Error {
  constructor(
    readonly kind: StopKind,
    cause: unknown,
  ) {
    super(errorText(cause));
  }
}

// A full disk says so whichever call met it.
const NO_SPACE = /no space left on device/i;
export const stopKindOf = (error: unknown): StopKind =>
  NO_SPACE.test(errorText(error)) ? 'disk-full' : error instanceof LoopStop ? error.kind : 'filing';

// Runs one host call of the loop; its failure stops the loop as `kind`.
export async function orStop<T>(kind: StopKind, call: Promise<T>): Promise<T> {
  try {
    return await call;
  } catch (error) {
    throw new LoopStop(kind, error);
  }
}
