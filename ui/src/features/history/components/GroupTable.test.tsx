// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createScanEngine, EngineProvider, type ExamSession } from '@/features/scan-engine';
import * as engineTesting from '@/features/scan-engine/testing/fakeStation';
import type { ConsoleNav } from '@/features/console';
import { ApiClient, setApiClient } from '@/lib/api/client';
import { setNotices } from '@/lib/notices';
import type { HttpRequest, HttpResponse } from '@/platform/http';
import { recordingNotices } from '@/testing/recordingNotices';
import { GroupTable } from './GroupTable';

// pdf.js does not run in jsdom: a stand-in document of three pages.
vi.mock('@/components/pdf/pdfDocument', () => ({
  openPdf: async () => ({ pageCount: 3, renderPage: async () => undefined, close: () => undefined }),
  base64ToBytes: () => new Uint8Array(),
}));

// A template with a field the server knows by its system label and one it does not.
const EXAM: ExamSession = {
  ...engineTesting.EXAM,
  format_policy: {
    ...engineTesting.EXAM.format_policy,
    aggregation_field: 'paper',
    template: {
      ...engineTesting.TEMPLATE,
      fields: [
        { type: 'digit_grid', id: 'roll', columns: 4, rows: 10, system_label: 'roll_number' },
        { type: 'digit_grid', id: 'booklet', columns: 3, rows: 10 },
        { type: 'digit_grid', id: 'paper', columns: 2, rows: 10, system_label: 'question_paper_id' },
      ],
    },
  },
};
const nav: ConsoleNav = { openCopy: vi.fn(), openDrawer: vi.fn(), closeDrawer: vi.fn(), showHistory: vi.fn(), showConsole: vi.fn(), viewCopy: vi.fn() };
const LIST = `/v1/digital_evaluation/scanned_answer_sheet/by_format/${EXAM.uuid}/list/`;

const answer = (status: number, body: unknown): HttpResponse => ({
  status,
  url: '',
  headers: [['content-type', 'application/json']],
  body: new TextEncoder().encode(JSON.stringify(body)),
});

// The stand-in server of one test: the list description, the rows of a label, the two PDFs (the
// masked one missing), ID corrections and removals; every request is kept.
function server() {
  const rows = [
    { uuid: 'u1', full_copy_name: 'hall A.pdf', parsed_roll_number: '1234', parsed_question_paper_id: '42' },
    { uuid: 'u2', full_copy_name: '', parsed_roll_number: '5678', parsed_question_paper_id: '42' },
  ];
  const sent: { method: string; path: string; query: URLSearchParams; body: unknown }[] = [];
  const send = async (req: HttpRequest): Promise<HttpResponse> => {
    const url = new URL(req.url);
    const body = req.body ? JSON.parse(new TextDecoder().decode(req.body)) : null;
    sent.push({ method: req.method, path: url.pathname, query: url.searchParams, body });
    if (url.pathname === LIST && req.method === 'GET') {
      return answer(200, { data: { columns: [{ key: 'full_copy_name', title: 'File' }, { key: 'parsed_roll_number', title: 'Roll' }], filters: [] } });
    }
    if (url.pathname === LIST) return answer(200, { data: { rows, total: rows.length, page: 1, limit: 10 } });
    if (url.pathname.endsWith('/full_copy/')) return { status: 200, url: '', headers: [['content-type', 'application/pdf']], body: new TextEncoder().encode('%PDF-1.4') };
    if (url.pathname.endsWith('/masked_copy/')) return answer(404, { error: 'The masked copy of this sheet is not stored' });
    if (req.method === 'PUT') {
      Object.assign(rows.find((r) => url.pathname.includes(r.uuid))!, { parsed_roll_number: body.parsed_fields.roll });
      return answer(200, { data: null });
    }
    if (req.method === 'DELETE') {
      rows.splice(rows.findIndex((r) => url.pathname.includes(r.uuid)), 1);
      return answer(200, { data: null });
    }
    return answer(404, { error: 'not found' });
  };
  return { sent, send, rowRequests: () => sent.filter((s) => s.path === LIST && s.method === 'POST') };
}

let notices: ReturnType<typeof recordingNotices>;
let stand: ReturnType<typeof server>;
beforeEach(() => {
  notices = recordingNotices();
  setNotices(notices.notices);
  stand = server();
  setApiClient(new ApiClient({ baseUrl: 'http://server', send: stand.send, cookies: { get: () => null, set: async () => {} }, userAgent: 'test', notices: notices.notices }));
});
afterEach(() => {
  cleanup();
  setApiClient(null);
});

async function showGroup(label: string, count: number) {
  const fake = new engineTesting.FakeStation(() => Date.now());
  const engine = createScanEngine(engineTesting.fakeDeps(fake), { examSession: EXAM, userName: 'demo', unlocked: true });
  render(
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <EngineProvider engine={engine} examSession={EXAM} userName="demo" unlocked>
        <GroupTable nav={nav} group={{ label, count }} />
      </EngineProvider>
    </QueryClientProvider>,
  );
  await act(async () => engine.open());
  await screen.findByText('hall A.pdf');
}

const rowOf = (text: string) => screen.getByText(text).closest('tr')!;

// antd tables render slowly in jsdom on a busy machine.
describe('group table', { timeout: 30_000 }, () => {
  test.each([
    ['42', 2, '42', '2 sheets uploaded · Question Paper ID'],
    ['all', 1, 'Your uploads', '1 sheet uploaded'],
  ])('group %s: title, caption and the rows of that label', async (label, count, title, caption) => {
    await showGroup(label, count);
    expect(screen.getByRole('heading', { name: title })).toBeTruthy();
    expect(screen.getByText(caption)).toBeTruthy();
    expect(stand.rowRequests()[0].query.get('label')).toBe(label);
    for (const header of ['File', 'Roll', 'Copies', 'Actions']) expect(screen.getByRole('columnheader', { name: header })).toBeTruthy();
  });

  test('Full opens the PDF with its page count and zoom; a masked copy that fails says so under the buttons', async () => {
    await showGroup('42', 2);
    fireEvent.click(within(rowOf('hall A.pdf')).getByRole('button', { name: 'Full' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('Full copy · hall A.pdf')).toBeTruthy();
    await within(dialog).findByText('3 pages');
    expect(within(dialog).getByText('100%')).toBeTruthy();
    // 0.25 a step, down to 0.5 of the starting 1.5, where Zoom out is disabled.
    for (let i = 0; i < 4; i++) fireEvent.click(within(dialog).getByRole('button', { name: 'Zoom out' }));
    expect(within(dialog).getByText('33%')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Zoom out' }).hasAttribute('disabled')).toBe(true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Zoom in' }));
    expect(within(dialog).getByText('50%')).toBeTruthy();

    fireEvent.click(within(rowOf('hall A.pdf')).getByRole('button', { name: 'Masked' }));
    await screen.findByText("Couldn't load the masked copy. Try again.");
    expect(notices.texts()).toEqual([]); // the line under the buttons is the only message
  });

  test('Edit IDs lists the labelled fields from the row, saves only the changed one by its id and reloads the rows', async () => {
    await showGroup('42', 2);
    fireEvent.click(within(rowOf('hall A.pdf')).getByRole('button', { name: 'Edit IDs' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('hall A.pdf keeps its pages; only the values saved for it change.')).toBeTruthy();
    const inputs = within(dialog).getAllByRole('textbox') as HTMLInputElement[];
    expect(inputs.map((i) => i.value)).toEqual(['1234', '42']); // no booklet: it has no system label
    const before = stand.rowRequests().length;
    fireEvent.change(inputs[0], { target: { value: '4321' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await screen.findByText('4321');
    const put = stand.sent.find((s) => s.method === 'PUT')!;
    expect(put.path).toBe('/v1/digital_evaluation/scanned_answer_sheet/u1/parsed_fields/');
    expect(put.body).toEqual({ parsed_fields: { roll: '4321' } });
    expect(stand.rowRequests().length).toBeGreaterThan(before);
    expect(notices.texts()).toContain('Saving the corrected IDs...');
  });

  test('Delete asks first (naming the file, or "This copy"), then removes the sheet and reloads the rows', async () => {
    await showGroup('42', 2);
    fireEvent.click(within(rowOf('5678')).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('This copy is taken out of evaluation.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(within(rowOf('hall A.pdf')).getByRole('button', { name: 'Delete' }));
    await screen.findByText('hall A.pdf is taken out of evaluation.');
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    await waitFor(() => expect(screen.queryByText('hall A.pdf')).toBeNull());
    expect(stand.sent.filter((s) => s.method === 'DELETE').map((s) => s.path)).toEqual(['/v1/digital_evaluation/scanned_answer_sheet/u1/']);
    expect(screen.getByText('5678')).toBeTruthy();
    expect(notices.texts()).toContain('Removing the uploaded copy...');
  });
});
