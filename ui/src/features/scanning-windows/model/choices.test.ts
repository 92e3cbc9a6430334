import { describe, expect, it } from 'vitest';
import { offeredChoices, rememberLabels } from './choices';

const asha = { value: 'e-1', label: 'Asha Rao' };
const ravi = { value: 'e-2', label: 'Ravi Kumar' };

describe('multiple choice', () => {
  it.each([
    ['nothing chosen', undefined, ['e-1', 'e-2']],
    ['the search finds a chosen employee: only the other is offered', ['e-1'], ['e-2']],
    ['every result chosen', ['e-2', 'e-1'], []],
  ])('%s', (_name, chosen, offered) => {
    expect(offeredChoices([asha, ravi], chosen).map((c) => c.value)).toEqual(offered);
  });

  it('keeps the label of a chosen value once it is no longer offered, later lists winning', () => {
    const first = rememberLabels(new Map(), [asha], [{ value: 'e-9', label: 'From the record' }]);
    const next = rememberLabels(first, [{ ...asha, label: 'Asha R.' }]);
    expect([...next]).toEqual([['e-1', 'Asha R.'], ['e-9', 'From the record']]);
  });
});
