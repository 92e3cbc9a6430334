// What a multiple choice offers. A value already chosen is not offered again: clicking an offered
// entry always adds it (a chosen entry in the list would be taken out by the click, a window then
// saved without the employee the user meant to add). Chosen values are removed by their tag.
import type { Choice } from '../api';

export function offeredChoices(found: readonly Choice[], chosen: readonly string[] | undefined): Choice[] {
  const taken = new Set(chosen ?? []);
  return found.filter((c) => !taken.has(c.value));
}

// Labels of every choice seen so far (search results and the loaded record's), for the tags.
export function rememberLabels(labels: ReadonlyMap<string, string>, ...lists: readonly (readonly Choice[])[]): Map<string, string> {
  const next = new Map(labels);
  for (const list of lists) for (const c of list) next.set(c.value, c.label);
  return next;
}
