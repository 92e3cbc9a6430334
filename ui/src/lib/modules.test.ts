import { expect, test } from 'vitest';
import { moduleForPath } from './modules';

const modules = [
  { name: 'Home', base_route: 'home' },
  { name: 'Assessment', base_route: 'assessment' },
];

test.each([
  ['/home', 'home'],
  ['/assessment/digital-evaluation/answer-sheet-scanning-window/', 'assessment'],
  ['/finance/fees', null],
  ['/', null],
])('%s belongs to %s', (path, route) => {
  expect(moduleForPath(modules, path)?.base_route ?? null).toBe(route);
});
