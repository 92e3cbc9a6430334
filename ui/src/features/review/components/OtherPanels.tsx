// The failed panel (retry) and the rejected panel (no action), both read-only.
import { Alert, Button, Typography } from 'antd';
import { rejectAdvice, rejectReasonText } from '@/features/console';
import { useEngine, type Copy, type Template } from '@/features/scan-engine';
import { attemptsFigure, figures } from '../model/panelText';
import { Figures, PanelHeader, ReadOnlyEditors } from './PanelParts';

export function FailedPanel({ copy, template }: { copy: Copy; template: Template | null }) {
  const engine = useEngine();
  return (
    <div className="review-panel">
      <PanelHeader copy={copy} />
      <div className="review-panel-body">
        <Alert type="error" showIcon message="Upload failed" description={copy.uploadError || 'This copy could not be uploaded.'} />
        <Figures items={[attemptsFigure(copy.uploadAttempts), { label: 'Next try', value: 'Every 30 seconds', warn: false }]} />
        <Typography.Paragraph type="secondary">
          The copy is safe on this computer. Uploads keep retrying on their own; use Retry now to try straight away.
        </Typography.Paragraph>
        {copy.result && <ReadOnlyEditors result={copy.result} template={template} />}
      </div>
      <footer className="review-panel-footer">
        {!engine.online && (
          <Typography.Text type="secondary">Can't reach Lumora right now. It uploads by itself when the connection is back.</Typography.Text>
        )}
        <Button type="primary" disabled={!engine.online} onClick={() => void engine.retryUploads()}>
          Retry now
        </Button>
      </footer>
    </div>
  );
}

export function RejectedPanel({ copy, template }: { copy: Copy; template: Template | null }) {
  return (
    <div className="review-panel">
      <PanelHeader copy={copy} />
      <div className="review-panel-body">
        <Alert
          type="error"
          showIcon
          message={rejectReasonText(copy)}
          description={`Rejected — kept on this computer, never uploaded. ${rejectAdvice(copy) ?? 'Rescan the page to try again.'}`}
        />
        {copy.result && <ReadOnlyEditors result={copy.result} template={template} />}
        {copy.result && <Figures items={figures(copy.result, copy.duplicateCount)} />}
      </div>
    </div>
  );
}
