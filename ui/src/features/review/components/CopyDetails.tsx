// Copy details: the pages without the marks, the status, what happened, the values read and the
// checks. Shown in a dialog ("View") and, read-only, in the drawer for copies that need nothing.
import { Button, Modal, Typography } from 'antd';
import { StatusPill, clockTime, copyChecks, fieldLabel, whatHappened, type CheckState } from '@/features/console';
import type { Copy, Template } from '@/features/scan-engine';
import { guessPageWidth } from '../model/pageScale';
import { PageViewer } from './PageViewer';

const CHECK_ICON: Record<CheckState, string> = { ok: '✓', warn: '!', fail: '✕', wait: '…' };

function ValueText({ value }: { value: string }) {
  if (!value) return <>—</>;
  return (
    <>
      {[...value].map((ch, i) =>
        ch === '_' ? (
          <span key={i} className="review-amber">
            _
          </span>
        ) : (
          ch
        ),
      )}
    </>
  );
}

export function CopyDetailsBody({ copy, template }: { copy: Copy; template: Template | null }) {
  const checks = copyChecks(copy, template);
  return (
    <div className="copy-details">
      <div className="copy-details-pages">
        <PageViewer copy={copy} pageWidthGuess={guessPageWidth(template, copy.result)} />
      </div>
      <aside className="copy-details-facts">
        <div className="copy-details-status">
          <StatusPill status={copy.status} />
          <Typography.Text type="secondary">{`Scanned ${clockTime(copy.scannedAt)}`}</Typography.Text>
        </div>
        <Typography.Paragraph className="copy-details-what">{whatHappened(copy, template)}</Typography.Paragraph>
        <Typography.Title level={5}>Read from the sheet</Typography.Title>
        <dl className="copy-details-values">
          {(template?.fields ?? []).map((f) => (
            <div key={f.id}>
              <dt>{fieldLabel(template, f.id)}</dt>
              <dd>
                <ValueText value={copy.result?.fields?.find((r) => r.field_id === f.id)?.value ?? ''} />
              </dd>
            </div>
          ))}
        </dl>
        <Typography.Title level={5}>Checks</Typography.Title>
        <ul className="copy-checks">
          {checks.map((c) => (
            <li key={c.label} className={`copy-check copy-check-${c.state}`}>
              <span className="copy-check-icon" aria-label={c.state}>
                {CHECK_ICON[c.state]}
              </span>
              <span className="copy-check-label">{c.label}</span>
              <span className="copy-check-value">{c.value}</span>
            </li>
          ))}
        </ul>
      </aside>
    </div>
  );
}

export interface CopyDetailsDialogProps {
  copy: Copy;
  template: Template | null;
  onClose(): void;
  onFix?(copy: Copy): void; // "Fix this copy", offered for a copy in review
}

export function CopyDetailsDialog({ copy, template, onClose, onFix }: CopyDetailsDialogProps) {
  return (
    <Modal
      open
      width={900}
      onCancel={onClose}
      title={
        <Typography.Text copyable={{ text: copy.fileName, tooltips: ['Copy file name', 'Copied'] }}>{copy.fileName}</Typography.Text>
      }
      footer={[
        copy.status === 'review' && onFix ? (
          <Button key="fix" type="primary" onClick={() => onFix(copy)}>
            Fix this copy
          </Button>
        ) : null,
        <Button key="close" onClick={onClose}>
          Close
        </Button>,
      ]}
    >
      <CopyDetailsBody copy={copy} template={template} />
    </Modal>
  );
}
