// The audit view: the blind re-keying of a copy drawn for audit. The page's field regions, zoomed,
// and one empty input per field; the machine's reading is shown only after the operator compares,
// and only where the two differ, side by side with the columns in question.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Button, Drawer, Input, Typography, type InputRef } from 'antd';
import { fieldLabel, StatusPill, type DrawerSlotProps } from '@/features/console';
import { useEngine, type Copy, type DecodeResult } from '@/features/scan-engine';
import { bubblePitch } from '@/features/review';
import { useSheetChanges } from '@/features/duplicates';
import { runOverBridge } from '@/platform/commands';
import { compareAudit, loadAuditRecord, recordOutcome, type AuditDeps, type AuditRecord, type Verdict } from '../model/auditFlow';
import type { Comparison } from '../model/compare';
import { auditsWaiting } from '../model/figure';
import { AUDIT_KEYS, isKey } from '../model/keys';
import { columnBox, fieldBox } from '../model/regions';
import { Crop } from './Crop';
import { usePageImage, type DecodedImage } from './usePageImage';
import '../audit.css';

export function useAuditDeps(): AuditDeps {
  const engine = useEngine();
  const changes = useSheetChanges();
  return useMemo(
    () => ({
      invoke: runOverBridge,
      correct: async (uuid, values) => {
        await changes.correct(uuid, values);
        void changes.refresh();
      },
      now: () => Date.now(),
      userName: engine.userName,
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [engine.userName],
  );
}

export interface AuditDrawerProps extends DrawerSlotProps {
  deps?: AuditDeps; // tests: a fake host and server; else the platform's
}

export function AuditDrawer({ nav, stem, deps }: AuditDrawerProps) {
  const engine = useEngine();
  // Audits recorded while the drawer is open: the copy list shows them as waiting until its
  // next refresh, and the drawer must not go back to them.
  const done = useRef(new Set<string>());
  const waiting = auditsWaiting(engine.copies).filter((c) => !done.current.has(c.stem));
  const copy = stem ? (engine.copies.find((c) => c.stem === stem) ?? null) : (waiting[0] ?? null);
  const next = useCallback(
    (finished: Copy) => {
      done.current.add(finished.stem);
      const after = auditsWaiting(engine.copies).find((c) => !done.current.has(c.stem));
      if (after) nav.openDrawer('audit', after.stem);
      else nav.closeDrawer();
    },
    [engine.copies, nav],
  );
  const title = (
    <div className="issues-drawer-title">
      <span>Audit</span>
      {copy && (
        <>
          <Typography.Text type="secondary">{copy.fileName}</Typography.Text>
          <StatusPill status={copy.status} />
        </>
      )}
      <Typography.Text type="secondary">{waiting.length === 1 ? '1 audit waiting' : `${waiting.length} audits waiting`}</Typography.Text>
    </div>
  );
  return (
    <Drawer open placement="right" width="calc(100vw - 48px)" title={title} onClose={nav.closeDrawer} destroyOnHidden className="audit-drawer">
      {!engine.copiesLoaded ? (
        <Typography.Text type="secondary">Loading copies…</Typography.Text>
      ) : !copy || copy.audit?.state !== 'waiting' || done.current.has(copy.stem) ? (
        <div className="issues-drawer-empty">
          <Typography.Title level={4}>Nothing to audit</Typography.Title>
          <Typography.Text type="secondary">Every sheet drawn for audit has been typed again.</Typography.Text>
        </div>
      ) : (
        <AuditBody key={copy.stem} copy={copy} onDone={next} deps={deps} />
      )}
    </Drawer>
  );
}

type Phase =
  | { kind: 'loading' }
  | { kind: 'failed'; message: string }
  | { kind: 'keying'; record: AuditRecord }
  | { kind: 'differs'; record: AuditRecord; comparison: Comparison }
  | { kind: 'saving'; record: AuditRecord; comparison: Comparison | null };

function AuditBody({ copy, onDone, deps: given }: { copy: Copy; onDone(copy: Copy): void; deps?: AuditDeps }) {
  const engine = useEngine();
  const platform = useAuditDeps();
  const deps = given ?? platform;
  const { image, failed: pageFailed } = usePageImage(copy);
  const [phase, setPhase] = useState<Phase>({ kind: 'loading' });
  const [typed, setTyped] = useState<Record<string, string>>({});
  const [error, setError] = useState<string | null>(null);
  const inputs = useRef<(InputRef | null)[]>([]);

  useEffect(() => {
    let live = true;
    loadAuditRecord(deps, copy).then(
      (record) => live && setPhase({ kind: 'keying', record }),
      (e: unknown) => live && setPhase({ kind: 'failed', message: e instanceof Error ? e.message : String(e) }),
    );
    return () => {
      live = false;
    };
  }, [deps, copy]);

  const finish = useCallback(
    async (record: AuditRecord, comparison: Comparison, verdict: Verdict | null) => {
      setPhase({ kind: 'saving', record, comparison });
      setError(null);
      try {
        await recordOutcome(deps, copy, record, comparison, verdict);
        // Most copies drawn are uploaded by now: list the completed folder too.
        await engine.refreshCopies(true);
        onDone(copy);
      } catch (e) {
        console.error('[AuditView] recording the audit failed:', e);
        setError('Could not record this audit. Try again.');
        setPhase(comparison.agree ? { kind: 'keying', record } : { kind: 'differs', record, comparison });
      }
    },
    [deps, copy, engine, onDone],
  );

  const compare = useCallback(() => {
    if (phase.kind !== 'keying') return;
    const comparison = compareAudit(phase.record, typed);
    if (comparison.agree) void finish(phase.record, comparison, null);
    else setPhase({ kind: 'differs', record: phase.record, comparison });
  }, [phase, typed, finish]);

  const again = useCallback(() => {
    if (phase.kind !== 'differs') return;
    setTyped({});
    setPhase({ kind: 'keying', record: phase.record });
  }, [phase]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (phase.kind === 'keying' && isKey(e, AUDIT_KEYS.compare)) compare();
      else if (phase.kind === 'differs' && isKey(e, AUDIT_KEYS.machine)) void finish(phase.record, phase.comparison, 'typed');
      else if (phase.kind === 'differs' && isKey(e, AUDIT_KEYS.mine)) void finish(phase.record, phase.comparison, 'reading');
      else if (phase.kind === 'differs' && isKey(e, AUDIT_KEYS.again)) again();
      else return;
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [phase, compare, finish, again]);

  if (phase.kind === 'loading') return <Typography.Text type="secondary">Loading the sheet…</Typography.Text>;
  if (phase.kind === 'failed') return <Alert type="error" showIcon message="Could not open this copy for audit." description={phase.message} />;
  const result = phase.record.result;
  const pitch = bubblePitch(result);
  const label = (fieldId: string) => fieldLabel(engine.template, fieldId);

  if (phase.kind === 'differs' || (phase.kind === 'saving' && phase.comparison && !phase.comparison.agree)) {
    const comparison = phase.comparison!;
    const busy = phase.kind === 'saving';
    return (
      <div className="audit-body" aria-label="Audit comparison">
        <Alert type="warning" showIcon message="What you typed differs from the machine's reading" description="Look at the columns below and say which is right." />
        {comparison.fields
          .filter((f) => !f.agree)
          .map((f) => (
            <section key={f.fieldId} className="audit-differs" aria-label={`${label(f.fieldId)} differs`}>
              <h4>{label(f.fieldId)}</h4>
              <div className="audit-values">
                <div>
                  <span className="audit-caption">Reading</span>
                  <Digits value={f.reading} marked={f.columns} testId="audit-reading" />
                </div>
                <div>
                  <span className="audit-caption">Typed</span>
                  <Digits value={f.typed} marked={f.columns} testId="audit-typed" />
                </div>
              </div>
              <div className="audit-side-by-side">
                <Crop image={image} box={field0(result, f.fieldId, pitch)} maxWidth={420} maxHeight={300} label={`${label(f.fieldId)} on the sheet`} />
                <ColumnCrops image={image} result={result} fieldId={f.fieldId} columns={f.columns} pitch={pitch} />
              </div>
            </section>
          ))}
        {error && <Alert type="error" message={error} />}
        <div className="audit-actions">
          {/* No button takes the focus: the Enter that compared must not also decide. */}
          <Button type="primary" danger disabled={busy} title={AUDIT_KEYS.machine.hint} onClick={() => void finish(phase.record, comparison, 'typed')}>
            The machine misread it
          </Button>
          <Button disabled={busy} title={AUDIT_KEYS.mine.hint} onClick={() => void finish(phase.record, comparison, 'reading')}>
            I mistyped it
          </Button>
          <Button disabled={busy} title={AUDIT_KEYS.again.hint} onClick={again}>
            Type it again
          </Button>
        </div>
        <Typography.Text type="secondary" className="audit-note">
          Alt+M: the machine misread it (corrected on the server, counted in the session&apos;s error rate) · Alt+K: I mistyped it · Alt+T: type it again
        </Typography.Text>
      </div>
    );
  }

  const busy = phase.kind === 'saving';
  return (
    <form
      className="audit-body"
      aria-label="Audit"
      onSubmit={(e) => {
        e.preventDefault();
        compare();
      }}
    >
      <Typography.Paragraph className="audit-intro">
        Type what the sheet shows in each field. The machine&apos;s reading stays hidden until you compare.
      </Typography.Paragraph>
      {pageFailed && <Alert type="error" message="Could not show this page." />}
      {result.fields.map((field, i) => {
        const columns = field.columns?.length ?? 0;
        const templateColumns = engine.template?.fields?.find((f) => f.id === field.field_id)?.columns;
        return (
          <div key={field.field_id} className="audit-field">
            <Crop image={image} box={fieldBox(field, pitch)} maxWidth={420} maxHeight={200} label={`${label(field.field_id)} on the sheet`} />
            <div className="audit-entry">
            <label htmlFor={`audit-${field.field_id}`}>{label(field.field_id)}</label>
            <Input
              id={`audit-${field.field_id}`}
              ref={(el) => {
                inputs.current[i] = el;
              }}
              autoFocus={i === 0}
              autoComplete="off"
              inputMode="numeric"
              maxLength={templateColumns ?? (columns || undefined)}
              value={typed[field.field_id] ?? ''}
              disabled={busy}
              onChange={(e) => setTyped((t) => ({ ...t, [field.field_id]: e.target.value.replace(/\s+/g, '') }))}
              onKeyDown={(e) => {
                // Enter goes to the next field, and compares after the last one.
                if (e.key !== 'Enter' || e.ctrlKey || e.metaKey) return;
                e.preventDefault();
                if (i + 1 < result.fields.length) inputs.current[i + 1]?.focus();
                else compare();
              }}
            />
            </div>
          </div>
        );
      })}
      {error && <Alert type="error" message={error} />}
      <div className="audit-actions">
        <Button type="primary" htmlType="submit" loading={busy} title={AUDIT_KEYS.compare.hint}>
          Compare
        </Button>
        <Typography.Text type="secondary">Drawn at random: this copy uploads as usual while it waits.</Typography.Text>
      </div>
    </form>
  );
}

const field0 = (result: DecodeResult, fieldId: string, pitch: number) => {
  const field = result.fields.find((f) => f.field_id === fieldId);
  return field ? fieldBox(field, pitch) : null;
};

function Digits({ value, marked, testId }: { value: string; marked: number[]; testId: string }) {
  const length = Math.max(value.length, ...marked.map((c) => c + 1));
  return (
    <span className="audit-digits" data-testid={testId} aria-label={value || 'empty'}>
      {Array.from({ length }, (_, i) => (
        <span key={i} className={marked.includes(i) ? 'audit-digit audit-digit-marked' : 'audit-digit'}>
          {value[i] ?? '·'}
        </span>
      ))}
    </span>
  );
}

function ColumnCrops({ image, result, fieldId, columns, pitch }: { image: DecodedImage | null; result: DecodeResult; fieldId: string; columns: number[]; pitch: number }) {
  const field = result.fields.find((f) => f.field_id === fieldId);
  const shown = columns.filter((c) => field?.columns?.[c]);
  if (!field || shown.length === 0) return <Crop image={image} box={field ? fieldBox(field, pitch) : null} maxWidth={420} maxHeight={240} label="The field on the sheet" />;
  return (
    <div className="audit-columns">
      {shown.map((c) => (
        <figure key={c}>
          <Crop image={image} box={columnBox(field.columns[c], pitch)} maxWidth={70} maxHeight={300} maxScale={2} label={`Column ${c + 1} on the sheet`} />
          <figcaption>Column {c + 1}</figcaption>
        </figure>
      ))}
    </div>
  );
}
