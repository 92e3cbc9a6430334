// The scan history (the console's `history` view): every copy of the paper scanned on this computer.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Empty, Input, Space, Spin } from 'antd';
import { useEngine } from '@/features/scan-engine';
import { fieldLabel, STATUS_PILL, whatHappened, type HistorySlotProps } from '@/features/console';
import { AuditFigureBlock, auditFigure, auditFigureTable, auditedSheetsTable } from '@/features/audit';
import { exportHistory, exportTable, type ExportFormat } from '../model/exportFlow';
import { exportFileName, exportTime } from '../model/exportTable';
import { filterCounts, HISTORY_FILTERS, historyRows, PAGE_SIZE, type HistoryFilter } from '../model/historyList';
import { platformExportDeps } from '../model/platformExport';
import { HistoryTable } from './HistoryTable';
import { SidePanel } from './SidePanel';
import '../history.css';

// The width of an element, null until first measured.
function useWidth() {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const seen = new ResizeObserver((entries) => setWidth(entries[0]?.contentRect.width ?? null));
    seen.observe(el);
    return () => seen.disconnect();
  });
  return [box, width] as const;
}

export function HistoryView({ nav }: HistorySlotProps) {
  const engine = useEngine();
  const { copies, copiesLoaded, template, session, format, formatShortName } = engine;
  const [search, setSearch] = useState('');
  const [filter, setFilter] = useState<HistoryFilter>('all');
  const [oldestFirst, setOldestFirst] = useState(false);
  const [shown, setShown] = useState(PAGE_SIZE);
  const [saving, setSaving] = useState<ExportFormat | 'audit' | null>(null);
  const [box, width] = useWidth();

  const counts = useMemo(() => filterCounts(copies), [copies]);
  const rows = useMemo(() => historyRows(copies, { filter, search, oldestFirst }), [copies, filter, search, oldestFirst]);
  // A new search, filter or order starts again at the first rows.
  useEffect(() => setShown(PAGE_SIZE), [filter, search, oldestFirst]);

  const name = format?.format_policy.name;
  // The exam session's audit: its figure (one row) and the sheets drawn, over all its copies.
  const auditTables = () => {
    const figure = auditFigure(copies, engine.auditAlertBound);
    const context = { sessionName: format?.scanning_window.name ?? format?.scanning_window.short_name ?? '', formatName: name ?? '', every: engine.auditEvery };
    return [auditFigureTable(figure, context), auditedSheetsTable(copies, exportTime)];
  };
  const saveAudit = async () => {
    setSaving('audit');
    const fileName = exportFileName(formatShortName, new Date(), 'csv').replace(/^scan-history-/, 'audit-');
    await exportTable(auditTables()[0], fileName, platformExportDeps('Export audit CSV'), 'csv');
    setSaving(null);
  };
  const save = async (kind: ExportFormat) => {
    setSaving(kind);
    await exportHistory(
      {
        rows,
        templateFields: template?.fields ?? null,
        formatShortName,
        texts: {
          fieldLabel: (field) => fieldLabel(template, field.id),
          statusLabel: (copy) => STATUS_PILL[copy.status].label,
          whatHappened: (copy) => whatHappened(copy, template),
        },
        extraTables: auditTables(),
      },
      platformExportDeps(kind === 'csv' ? 'Export CSV' : 'Export Excel'),
      kind,
    );
    setSaving(null);
  };

  return (
    <div className="history-page">
      <Button type="link" className="history-back" onClick={nav.showConsole}>
        ← Scanning console
      </Button>
      <h2>Scan history</h2>
      <div className="history-caption">Every copy of {name || 'this paper'} scanned on this computer, newest first.</div>
      {!copiesLoaded ? (
        <Spin tip="Loading copies…">
          <div className="history-loading">Loading copies…</div>
        </Spin>
      ) : copies.length === 0 ? (
        <Empty
          description={
            <>
              <div className="history-empty-title">No copies scanned yet</div>
              <div>Every copy of this paper you scan on this computer shows up here — uploaded, waiting for review or rejected.</div>
            </>
          }
        />
      ) : (
        <div className="history-body">
          <div className="history-main" ref={box}>
            <div className="history-tools">
              <Input.Search allowClear placeholder="Search file or ID" value={search} onChange={(e) => setSearch(e.target.value)} className="history-search" />
              <div className="history-chips" role="radiogroup">
                {HISTORY_FILTERS.map((chip) => (
                  <Button key={chip.key} size="small" shape="round" type={filter === chip.key ? 'primary' : 'default'} aria-pressed={filter === chip.key} onClick={() => setFilter(chip.key)}>
                    {chip.label} <span className="history-chip-count">{counts[chip.key]}</span>
                  </Button>
                ))}
              </div>
              <Button size="small" onClick={() => setOldestFirst((v) => !v)}>
                {oldestFirst ? 'Oldest first' : 'Newest first'}
              </Button>
              {/* Both files hold the same rows; the workbook keeps IDs as text (leading zeros). */}
              <Space.Compact size="small">
                <Button size="small" disabled={rows.length === 0 || saving !== null} loading={saving === 'csv'} onClick={() => void save('csv')}>
                  Export CSV
                </Button>
                <Button size="small" disabled={rows.length === 0 || saving !== null} loading={saving === 'xlsx'} onClick={() => void save('xlsx')}>
                  Export Excel
                </Button>
              </Space.Compact>
            </div>
            {rows.length === 0 ? (
              <Empty description="No copies match this search or filter." />
            ) : (
              <>
                <HistoryTable rows={rows} shown={shown} template={template} nav={nav} width={width} />
                <div className="history-footer">
                  <span>
                    Showing {Math.min(shown, rows.length)} of {rows.length} {rows.length === 1 ? 'copy' : 'copies'}
                  </span>
                  {shown < rows.length && (
                    <Button size="small" onClick={() => setShown((n) => n + PAGE_SIZE)}>
                      Load older
                    </Button>
                  )}
                </div>
              </>
            )}
          </div>
          <SidePanel copies={copies} template={template} session={session}>
            <AuditFigureBlock copies={copies} threshold={engine.auditAlertBound} every={engine.auditEvery} />
            <Button size="small" disabled={saving !== null} loading={saving === 'audit'} onClick={() => void saveAudit()}>
              Export audit CSV
            </Button>
          </SidePanel>
        </div>
      )}
    </div>
  );
}
