// The review panel: what is wrong with the copy, an editor per field, and Accept / Re-read /
// Reject. One action runs at a time; a failing one leaves the copy where it was and says so.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Button, Modal, Space, Typography, type InputRef } from 'antd';
import { fieldLabel } from '@/features/console';
import { useEngine, type Copy, type Template } from '@/features/scan-engine';
import { ACTION_ERRORS, SERVER_REFUSAL_TAIL, duplicateWarning, fieldWarning, figures } from '../model/panelText';
import { blockingProblem, problemTarget, type Edits } from '../model/values';
import { REVIEW_KEYS, matchesKey } from '../model/keys';
import { FieldEditor } from './FieldEditor';
import { Figures, PanelHeader, columnsOf, problemsOfField } from './PanelParts';

type Action = 'accept' | 'reread' | 'reject';

export interface ReviewPanelProps {
  copy: Copy;
  template: Template | null;
  onAccepted(copy: Copy): void;
  onRejected(copy: Copy): void;
  onCompare(copy: Copy): void;
  // An action on `copy` started (true), or ended without moving on to another copy (false).
  onRunning?(running: boolean, copy: Copy): void;
}

export function ReviewPanel({ copy, template, onAccepted, onRejected, onCompare, onRunning }: ReviewPanelProps) {
  const engine = useEngine();
  const [edits, setEdits] = useState<Edits>({});
  const [running, setRunning] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirmReject, setConfirmReject] = useState(false);
  const inputs = useRef(new Map<string, InputRef | null>());
  const result = copy.result;
  const label = useCallback((id: string) => fieldLabel(template, id), [template]);

  const problems = useMemo(
    () => new Map((result?.fields ?? []).map((f) => [f.field_id, problemsOfField(template, f)])),
    [result, template],
  );
  const blocking = blockingProblem({
    result,
    pageCountMismatch: copy.pageCountMismatch,
    templateFields: template?.fields ?? [],
    edits,
    label,
  });

  const run = useCallback(
    async (action: Action, work: () => Promise<void>) => {
      if (running) return;
      setRunning(action);
      onRunning?.(true, copy);
      setError(null);
      // Accept and Reject move on to the next copy when they succeed (the drawer lets go then).
      let movedOn = action !== 'reread';
      try {
        await work();
      } catch (e) {
        movedOn = false;
        console.error(`[IssuesView] ${action} failed:`, e);
        setError(ACTION_ERRORS[action]);
      } finally {
        setRunning(null);
        if (!movedOn) onRunning?.(false, copy);
      }
    },
    [running, onRunning, copy],
  );

  const accept = useCallback(() => {
    if (blocking || running) return;
    void run('accept', async () => {
      await engine.acceptCopy(copy, Object.keys(edits).length ? { ...edits } : undefined);
      onAccepted(copy);
    });
  }, [blocking, running, run, engine, copy, edits, onAccepted]);

  const reread = useCallback(() => {
    void run('reread', async () => {
      const fresh = await engine.rereadCopy(copy);
      setEdits(Object.fromEntries((fresh?.fields ?? []).map((f) => [f.field_id, f.value ?? ''])));
    });
  }, [run, engine, copy]);

  const reject = useCallback(() => {
    setConfirmReject(false);
    void run('reject', async () => {
      await engine.rejectCopy(copy);
      onRejected(copy);
    });
  }, [run, engine, copy, onRejected]);

  // The caret on the first column still needing a digit (else the first problem column), that
  // column selected so that typing a digit replaces it.
  const focusFirstProblem = useCallback(() => {
    const target = problemTarget(
      (result?.fields ?? []).map((f) => ({
        fieldId: f.field_id,
        value: edits[f.field_id] ?? f.value ?? '',
        columns: columnsOf(template, f),
        flagged: f.flagged,
        problemColumns: (problems.get(f.field_id) ?? []).map((p) => p.column),
      })),
    );
    const input = target && inputs.current.get(target.fieldId)?.input;
    if (!target || !input) return;
    const end = input.value.length;
    input.focus();
    input.setSelectionRange(Math.min(target.column, end), Math.min(target.column + 1, end));
  }, [result, edits, problems, template]);

  // A copy opens with the caret on its first problem, so the digit can be typed at once. After the
  // drawer's own focus (a frame later), and once per copy (the panel is keyed by the copy).
  const focusedOnOpen = useRef(false);
  useEffect(() => {
    if (focusedOnOpen.current) return;
    const frame = requestAnimationFrame(() => {
      focusedOnOpen.current = true;
      focusFirstProblem();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusFirstProblem]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      // The reject question has its own keys (Enter rejects, Esc keeps).
      if (confirmReject) return;
      if (matchesKey(e, REVIEW_KEYS.accept)) accept();
      else if (matchesKey(e, REVIEW_KEYS.reject)) {
        if (!running) setConfirmReject(true);
      } else if (matchesKey(e, REVIEW_KEYS.reread)) {
        if (!running) reread();
      }
      else if (matchesKey(e, REVIEW_KEYS.focusProblem)) focusFirstProblem();
      else return;
      e.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [accept, reread, focusFirstProblem, running, confirmReject]);

  return (
    <div className="review-panel">
      <PanelHeader copy={copy} />
      <div className="review-panel-body">
        {copy.serverRejection && (
          <Alert type="error" showIcon message="Lumora refused this copy" description={`${copy.serverRejection}${SERVER_REFUSAL_TAIL}`} />
        )}
        {copy.pageCountMismatch && (
          <Alert
            type="error"
            showIcon
            message="Pages missing"
            description="This scan has fewer pages than this paper should have. Rescan the copy, then reject this one."
          />
        )}
        {(result?.fields ?? [])
          .filter((f) => f.flagged)
          .map((f) => {
            const box = fieldWarning(label(f.field_id), problems.get(f.field_id) ?? []);
            return <Alert key={f.field_id} type="warning" showIcon message={box.title} description={box.text} />;
          })}
        {copy.duplicateCount > 0 && (
          <Alert
            type="warning"
            showIcon
            message={duplicateWarning(copy.duplicateCount).title}
            description={duplicateWarning(copy.duplicateCount).text}
            action={
              <Button size="small" onClick={() => onCompare(copy)}>
                Compare
              </Button>
            }
          />
        )}
        {(result?.fields ?? []).map((f) => (
          <FieldEditor
            key={f.field_id}
            ref={(el) => {
              inputs.current.set(f.field_id, el);
            }}
            label={label(f.field_id)}
            reading={f}
            columns={columnsOf(template, f)}
            value={edits[f.field_id] ?? f.value ?? ''}
            problems={problems.get(f.field_id) ?? []}
            onChange={(value) => setEdits((e) => ({ ...e, [f.field_id]: value }))}
          />
        ))}
        <Figures items={figures(result, copy.duplicateCount)} />
      </div>
      <footer className="review-panel-footer">
        {error && <Typography.Text type="danger">{error}</Typography.Text>}
        {blocking ? (
          <Typography.Text type="warning" className="review-blocking">
            {blocking}
          </Typography.Text>
        ) : (
          <Typography.Text type="secondary">
            After you accept, it moves to the <strong>Upload queue</strong>.
          </Typography.Text>
        )}
        <Space wrap>
          <Button type="primary" onClick={accept} disabled={Boolean(blocking) || running !== null} loading={running === 'accept'} title={REVIEW_KEYS.accept.hint}>
            Accept &amp; next
          </Button>
          <Button onClick={reread} disabled={running !== null} loading={running === 'reread'} title={REVIEW_KEYS.reread.hint}>
            Re-read
          </Button>
          <Button danger onClick={() => setConfirmReject(true)} disabled={running !== null} loading={running === 'reject'} title={REVIEW_KEYS.reject.hint}>
            Reject sheet
          </Button>
        </Space>
      </footer>
      <Modal
        open={confirmReject}
        title="Reject this sheet?"
        onCancel={() => setConfirmReject(false)}
        footer={[
          <Button key="keep" onClick={() => setConfirmReject(false)}>
            Keep
          </Button>,
          <Button key="reject" danger type="primary" onClick={reject} autoFocus>
            Reject
          </Button>,
        ]}
      >
        It stays on this computer and is never uploaded.
      </Modal>
    </div>
  );
}
