// The duplicate comparison: the new scan on the left, the uploaded copies with the same IDs on
// the right; accept anyway, discard, correct the IDs of either side, or remove the uploaded copy.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Alert, Button, Splitter, Typography } from 'antd';
import { fieldLabel, isDuplicateOnly, type DuplicateViewProps } from '@/features/review';
import { useEngine, type Copy } from '@/features/scan-engine';
import { useMatches } from '../api';
import { AutoAccept } from '../model/autoAccept';
import { relativeTime } from '../model/relativeTime';
import { parsedFieldsOf } from '../model/requests';
import { loadSplit, saveSplit } from '../model/split';
import { statusBox } from '../model/wording';
import { ScanSide } from './ScanSide';
import { UploadedSide } from './UploadedSide';
import '../duplicates.css';

const ACCEPT_FAILED = 'Could not move this copy to the upload queue. Try again.';

export function DuplicateView({ copy, onClose }: DuplicateViewProps) {
  const engine = useEngine();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [split] = useState(() => loadSplit(globalThis.localStorage ?? null));
  const autoAccept = useRef(new AutoAccept());
  const parsedFields = useMemo(() => (copy?.result ? parsedFieldsOf(copy.result) : null), [copy?.result]);
  const lookup = useMatches(engine.formatUuid, parsedFields, engine.online);
  const matches = lookup.data ?? [];
  const finished = lookup.isSuccess && !lookup.isFetching;

  const accept = async (c: Copy, tag: string) => {
    setRunning(true);
    setError(null);
    try {
      await engine.acceptCopy(c);
      onClose();
    } catch (e) {
      console.error(`[DuplicateView] ${tag} failed:`, e);
      setError(ACCEPT_FAILED);
    } finally {
      setRunning(false);
    }
  };

  // Accepting by itself once no uploaded copy has these IDs any more.
  useEffect(() => {
    if (!copy || running) return;
    const go = autoAccept.current.shouldAccept({
      stem: copy.stem,
      lookupFinished: finished,
      matches: matches.length,
      inReview: copy.status === 'review',
      duplicateOnly: isDuplicateOnly(copy),
    });
    if (go) void accept(copy, 'auto-accept');
    // eslint-disable-next-line react-hooks/exhaustive-deps -- runs when the lookup or the copy changes
  }, [copy, finished, matches.length]);

  if (!copy || (copy.status !== 'review' && !running)) {
    if (!engine.copiesLoaded) return <Typography.Text type="secondary">Loading copies…</Typography.Text>;
    return (
      <div className="duplicate-gone">
        <Typography.Title level={4}>This copy is no longer waiting for review</Typography.Title>
        <Typography.Paragraph type="secondary">It may already have been sorted out.</Typography.Paragraph>
        <Button onClick={onClose}>Close</Button>
      </div>
    );
  }

  const shown = matches[0];
  const box = statusBox({
    finished,
    matches: matches.length,
    duplicateCount: copy.duplicateCount,
    when: relativeTime(shown?.created_at, Date.now()),
  });
  const label = (id: string) => fieldLabel(engine.template, id);

  return (
    <div className="duplicate-view">
      <Alert type={box.kind} showIcon message={box.text} />
      {error && <Alert type="error" showIcon message={error} />}
      <Splitter
        className="duplicate-split"
        onResizeEnd={(sizes) => {
          const total = sizes[0] + sizes[1];
          if (total > 0) saveSplit(globalThis.localStorage ?? null, (sizes[0] / total) * 100);
        }}
      >
        <Splitter.Panel defaultSize={`${split}%`} min="25%" max="75%">
          <ScanSide
            copy={copy}
            template={engine.template}
            label={label}
            running={running}
            noMatch={finished && matches.length === 0}
            onAccept={() => void accept(copy, 'action')}
            onDiscard={async () => {
              setRunning(true);
              setError(null);
              try {
                await engine.rejectCopy(copy);
                onClose();
              } catch (e) {
                console.error('[DuplicateView] action failed:', e);
                setError('Could not discard this scan. Try again.');
              } finally {
                setRunning(false);
              }
            }}
            onSaveIds={async (changes) => {
              try {
                await engine.updateCopyValues(copy, changes);
              } catch (e) {
                console.error('[DuplicateView] saving IDs failed:', e);
                setError('Could not save the new IDs. Try again.');
                throw e;
              }
            }}
          />
        </Splitter.Panel>
        <Splitter.Panel>
          <UploadedSide
            copy={copy}
            template={engine.template}
            label={label}
            online={engine.online}
            lookup={lookup}
            running={running}
            onRemovedOnly={() => {
              if (autoAccept.current.claim(copy.stem)) void accept(copy, 'action');
            }}
          />
        </Splitter.Panel>
      </Splitter>
    </div>
  );
}
