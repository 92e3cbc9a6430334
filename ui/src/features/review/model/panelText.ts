// Texts of the review panel that depend on the copy: the warning box of a flagged field, the
// duplicate box, the two figures and the failed panel's attempts.
import type { DecodeResult } from '@/features/scan-engine';
import type { OverlayProblem } from './overlay';

export interface Box {
  title: string;
  text: string;
}

// One box per flagged field, told from its first problem; the others are counted at the end.
export function fieldWarning(label: string, problems: readonly OverlayProblem[]): Box {
  const [first, ...rest] = problems;
  let box: Box;
  if (first?.kind === 'double') {
    box = {
      title: `Double mark in ${label}`,
      text: `Column ${first.column + 1} has bubbles ${(first.candidates ?? []).map((c) => c.label).join(' and ')} filled. Look at the highlighted column and pick the digit the student meant.`,
    };
  } else if (first?.kind === 'blank') {
    box = {
      title: `Nothing marked in ${label}`,
      text: `Column ${first.column + 1} has no bubble filled. Check the highlighted column and type the digit if you can read it.`,
    };
  } else {
    box = { title: `${label} was hard to read`, text: 'Check the value against the sheet and correct it if needed.' };
  }
  if (rest.length > 0) box.text += ` ${rest.length} more column${rest.length === 1 ? '' : 's'} need a look too.`;
  return box;
}

export function duplicateWarning(count: number): Box {
  return {
    title: 'Same IDs as a copy already uploaded',
    text:
      count === 1
        ? 'Matches 1 uploaded copy. Compare them before sending this one.'
        : `Matches ${count} uploaded copies. Compare them before sending this one.`,
  };
}

export interface Figure {
  label: string;
  value: string;
  warn: boolean;
}

export function figures(result: DecodeResult | null, duplicateCount: number): Figure[] {
  const p = result ? Math.round(result.alignment_confidence * 100) : null;
  return [
    { label: 'Alignment', value: p === null ? '—' : `${p}%`, warn: p !== null && p < 75 },
    duplicateCount > 0
      ? { label: 'Duplicate check', value: `Matches ${duplicateCount}`, warn: true }
      : { label: 'Duplicate check', value: 'No match', warn: false },
  ];
}

export const attemptsFigure = (attempts: number): Figure => ({ label: 'Attempts', value: `${attempts} of 3`, warn: attempts >= 3 });

export const SERVER_REFUSAL_TAIL =
  ' Fix the IDs if they are wrong, then accept to send it again. Its pages are already uploaded, so only the details are sent.';

// The action table: engine call failures and their messages.
export const ACTION_ERRORS = {
  accept: 'Could not move this copy to the upload queue. Try again.',
  reread: 'Could not read this copy again. Try again, or fix the values by hand.',
  reject: 'Could not reject this copy. Try again.',
} as const;
