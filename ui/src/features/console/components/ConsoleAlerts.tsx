// The alerts above the pipeline, in their fixed order.
import { useRef } from 'react';
import { Alert, Button } from 'antd';
import { useEngine } from '@/features/scan-engine';
import { reviewReason } from '../model/copyText';
import { offlineText, stopAlertOf } from '../model/alertWords';
import { tallyOf } from '../model/tally';
import type { ConsoleNav } from '../slots';
import { usePulse } from './usePulse';

export function ConsoleAlerts({ nav }: { nav: ConsoleNav }) {
  const engine = useEngine();
  const stopped = !engine.running && engine.pauseReason === 'error' && Boolean(engine.format) && engine.error;
  const attention = engine.attentionStem ? engine.copies.find((c) => c.stem === engine.attentionStem && c.status === 'review') : undefined;
  const { held, failed } = tallyOf(engine.copies).byStatus;
  const waiting = held + failed;
  const attentionBox = useRef<HTMLDivElement>(null);
  usePulse(attentionBox, Boolean(attention), '.ant-alert-icon');
  const alerts = [];
  if (stopped) {
    const words = stopAlertOf(engine.stopKind, engine.outputFolder);
    alerts.push(
      <Alert
        key="error"
        type="error"
        showIcon
        message={words.title}
        description={
          <>
            <div>{words.advice}</div>
            {/* The engine's own words: the host's error text, or the count of unreadable PDFs. */}
            <div className="console-alert-detail" data-testid="stop-error">
              {engine.error}
            </div>
          </>
        }
      />,
    );
  }
  if (attention) {
    alerts.push(
      <div key="attention" ref={attentionBox} className="console-alert-pulse">
        <Alert
          type="warning"
          showIcon
          message={`Scanning paused — ${attention.fileName} needs your review`}
          description={`${reviewReason(attention, engine.template)}. Fix it now, or keep scanning and review it later from Issues.`}
          action={
            <div className="console-alert-actions">
              <Button
                size="small"
                onClick={() => {
                  engine.dismissAttention();
                  engine.start();
                }}
              >
                Keep scanning
              </Button>
              <Button size="small" type="primary" onClick={() => nav.openCopy(attention)}>
                Review now →
              </Button>
            </div>
          }
        />
      </div>,
    );
  }
  if (!engine.online) {
    alerts.push(
      <Alert
        key="offline"
        type="warning"
        showIcon
        message="Can't reach Lumora — uploads are on hold"
        description={offlineText(waiting)}
        action={
          <Button size="small" onClick={engine.retryUploads}>
            Retry now
          </Button>
        }
      />,
    );
  }
  if (engine.folderEmpty && !attention) {
    alerts.push(<Alert key="empty" type="success" showIcon message="Folder is empty — all PDFs processed." description="Still watching for more." />);
  }
  return alerts.length ? <div className="console-alerts">{alerts}</div> : null;
}

