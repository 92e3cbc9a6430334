// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createScanEngine, EngineProvider } from '@/features/scan-engine';
import * as engineTesting from '@/features/scan-engine/testing/fakeStation';
import type { ConsoleNav } from '@/features/console';
import { AuditDrawer } from './AuditDrawer';
import type { AuditDeps } from '../model/auditFlow';

const nav: ConsoleNav = { openCopy: vi.fn(), openDrawer: vi.fn(), closeDrawer: vi.fn(), showHistory: vi.fn(), showConsole: vi.fn(), viewCopy: vi.fn() };
const STEM = 'roll-7_2026-12-15T09_00_00_000Z';

// One uploaded copy drawn for audit whose reading is 1234, on the engine's fake station.
async function drawer() {
  const fake = new engineTesting.FakeStation(() => Date.now());
  fake.store.set('scan-folders.json', { input_folder: '/in', output_folder: '/out', pause_on_review: true });
  fake.item(STEM, 'completed', {
    scanning_window_format: engineTesting.EXAM.uuid, scanned_at: '2026-12-15T09:00:00.000Z', scanned_by: 'demo',
    result: engineTesting.decodeResult(false, '1234'), sheet_uuid: 'sheet-1', audit_state: 'waiting',
  });
  const engine = createScanEngine(engineTesting.fakeDeps(fake), { examSession: engineTesting.EXAM, userName: 'demo', unlocked: true });
  const corrections: { uuid: string; changes: Record<string, string> }[] = [];
  const deps: AuditDeps = {
    invoke: (command, args) => fake.host.invoke(command, args),
    correct: async (uuid, changes) => void corrections.push({ uuid, changes }),
    now: () => Date.parse('2026-12-15T10:00:00.000Z'),
    userName: 'demo',
  };
  render(
    <QueryClientProvider client={new QueryClient()}>
      <EngineProvider engine={engine} examSession={engineTesting.EXAM} userName="demo" unlocked>
        <AuditDrawer nav={nav} view="audit" stem={null} deps={deps} />
      </EngineProvider>
    </QueryClientProvider>,
  );
  await act(async () => {
    await engine.open();
    await engine.refreshCopies(true);
  });
  const input = await screen.findByLabelText('Roll Number');
  return { fake, input, corrections, record: () => fake.items.get(STEM)!.record };
}

describe('audit view', () => {
  afterEach(() => cleanup());

  test('shows an empty input and never the reading; typed as read, Enter records the agreement', async () => {
    const { input, record, corrections } = await drawer();
    expect((input as HTMLInputElement).value).toBe('');
    expect(screen.queryByText('1234')).toBeNull();
    fireEvent.change(input, { target: { value: '12 34' } });
    await act(async () => void fireEvent.keyDown(input, { key: 'Enter', code: 'Enter' }));
    await vi.waitFor(() => expect(record().audit_state).toBe('agreed'));
    expect(record()).toMatchObject({ audit_typed: '{"roll":"1234"}', audit_by: 'demo' });
    expect(corrections).toEqual([]);
  });

  test('a disagreement shows both side by side; Enter does not decide; Alt+M corrects the uploaded copy', async () => {
    const { input, record, corrections } = await drawer();
    fireEvent.change(input, { target: { value: '1284' } });
    await act(async () => void fireEvent.keyDown(input, { key: 'Enter', code: 'Enter' }));
    expect(screen.getByTestId('audit-reading').getAttribute('aria-label')).toBe('1234');
    expect(screen.getByTestId('audit-typed').getAttribute('aria-label')).toBe('1284');
    expect(record().audit_state).toBe('waiting');
    await act(async () => void fireEvent.keyDown(document, { key: 'Enter', code: 'Enter' }));
    expect(record().audit_state).toBe('waiting');
    await act(async () => void fireEvent.keyDown(document, { key: 'm', code: 'KeyM', altKey: true }));
    await vi.waitFor(() => expect(record().audit_state).toBe('machine_error'));
    expect(corrections).toEqual([{ uuid: 'sheet-1', changes: { roll: '1284' } }]);
    expect(record().audit_correction).toBe('sent');
  });

  test('Alt+T types it again; Alt+K records a keying slip and corrects nothing', async () => {
    const { input, record, corrections } = await drawer();
    fireEvent.change(input, { target: { value: '9' } });
    await act(async () => void fireEvent.keyDown(input, { key: 'Enter', code: 'Enter' }));
    await act(async () => void fireEvent.keyDown(document, { key: 't', code: 'KeyT', altKey: true }));
    const again = await screen.findByLabelText('Roll Number');
    expect((again as HTMLInputElement).value).toBe('');
    fireEvent.change(again, { target: { value: '1243' } });
    await act(async () => void fireEvent.keyDown(again, { key: 'Enter', code: 'Enter' }));
    await act(async () => void fireEvent.keyDown(document, { key: 'k', code: 'KeyK', altKey: true }));
    await vi.waitFor(() => expect(record().audit_state).toBe('keying_slip'));
    expect(corrections).toEqual([]);
  });
});
