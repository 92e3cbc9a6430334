import { expect, test } from 'vitest';
import { resolveView } from './address';
import { loadPanelWidths, loadPipelineView, savePanelWidths } from './prefs';

function memoryStorage(entries: Record<string, string> = {}): Storage {
  const map = new Map(Object.entries(entries));
  return {
    getItem: (k) => map.get(k) ?? null,
    setItem: (k, v) => void map.set(k, v),
    removeItem: (k) => void map.delete(k),
    clear: () => map.clear(),
    key: () => null,
    get length() {
      return map.size;
    },
  };
}

test.each([
  [{}, 'compact'],
  [{ 'scan-console:pipeline-view': 'detailed' }, 'detailed'],
  [{ 'scan-console:pipeline-view': 'sideways' }, 'compact'],
])('pipeline view from %o', (entries, view) => expect(loadPipelineView(memoryStorage(entries))).toBe(view));

test.each([
  [{}, { rail: 232, detail: 340 }],
  [{ 'scan-console:panel-widths': '{"rail": 300, "detail": 400}' }, { rail: 300, detail: 400 }],
  [{ 'scan-console:panel-widths': '{"rail": 5, "detail": 9000}' }, { rail: 180, detail: 520 }],
  [{ 'scan-console:panel-widths': 'not json' }, { rail: 232, detail: 340 }],
  [{ 'scan-console:panel-widths': '{"rail": "wide"}' }, { rail: 232, detail: 340 }],
])('panel widths from %o', (entries, widths) => expect(loadPanelWidths(memoryStorage(entries))).toEqual(widths));

test('saved widths come back, kept within their ranges', () => {
  const storage = memoryStorage();
  savePanelWidths({ rail: 400, detail: 300 }, storage);
  expect(loadPanelWidths(storage)).toEqual({ rail: 360, detail: 300 });
});

test.each([
  [{ view: 'issues' as const, last: 'history' as const, format: true }, { base: 'history', drawer: 'issues', stem: 's' }],
  [{ view: 'duplicate' as const, last: 'console' as const, format: true }, { base: 'console', drawer: 'duplicate', stem: 's' }],
  [{ view: 'history' as const, last: 'console' as const, format: true }, { base: 'history', drawer: null, stem: 's' }],
  [{ view: null, last: 'history' as const, format: true }, { base: 'console', drawer: null, stem: 's' }],
  [{ view: 'issues' as const, last: 'console' as const, format: false }, { base: 'console', drawer: null, stem: null }],
])('address %o', ({ view, last, format }, resolved) => expect(resolveView(view, last, 's', format)).toEqual(resolved));
