// The pipeline overview: state line, pause-on-review switch, connection pill, and the stages in
// their compact or detailed form.
import { useRef, useState } from 'react';
import { Segmented, Switch, Tag, Tooltip } from 'antd';
import { useEngine, type Stall } from '@/features/scan-engine';
import { examSessionName } from '../api';
import { shortPath } from '../model/shortPath';
import { SessionName } from './TabBarControls';
import { pipelineTokens, tokensChangeIn, STAGES, stageCounts, stalledText, STATE_TEXT, type Stage, type StageId } from '../model/pipeline';
import { loadPipelineView, savePipelineView, type PipelineView } from '../model/prefs';
import type { ConsoleNav, MiddleSelection } from '../slots';
import type { FeedFilter } from '../model/feed';
import { useNow, useNowWhenChanging } from './useNow';

interface Props {
  nav: ConsoleNav;
  onSelect(selection: MiddleSelection, filter?: FeedFilter): void;
}

export function PipelinePanel({ nav, onSelect }: Props) {
  const engine = useEngine();
  const [view, setView] = useState<PipelineView>(() => loadPipelineView());
  const state = engine.loopState;
  const counts = stageCounts(engine);
  const text = STATE_TEXT[state];

  const click = (id: StageId) => {
    if (id === 'done') {
      if (engine.online) onSelect({ kind: 'group', label: 'all', count: engine.uploadedCount ?? counts.done });
      else if (counts.done > 0) nav.openDrawer('issues');
    } else if (id === 'audit' && counts.audit > 0) {
      nav.openDrawer('audit');
    } else if (id === 'review' || id === 'rejected') {
      onSelect({ kind: 'uncategorized' }, id);
    } else if (id === 'failed' && counts.failed > 0) {
      const oldest = engine.copies.filter((c) => c.status === 'failed').sort((a, b) => a.scannedAt.localeCompare(b.scannedAt))[0];
      nav.openDrawer('issues', oldest?.stem);
    }
  };

  return (
    <section className={`pipeline pipeline-${view}`} aria-label="Pipeline">
      <header className="pipeline-header">
        <div className={`console-state state-${state}`} data-testid="console-state">
          {/* Pulses while running: an animated image (console.css). */}
          <span className="state-dot" />
          <strong>{text.label}</strong>
          <span className="state-line">{text.line}</span>
        </div>
        {/* The session every new sheet is filed under, always in view (the picker is greyed while scanning). */}
        {engine.format && (
          <div className={`session-banner${engine.running ? ' session-banner-running' : ''}`} data-testid="current-session" title={examSessionName(engine.format)}>
            <span className="session-banner-caption">{engine.running ? 'Scanning into' : 'Exam session'}</span>
            <SessionName session={engine.format} inline />
          </div>
        )}
        <div className="pipeline-tools">
          <label className="pipeline-switch">
            <Switch size="small" checked={engine.pauseOnIssue} onChange={engine.setPauseOnIssue} aria-label="Pause when a copy needs review" />
            <span>Pause when a copy needs review</span>
          </label>
          <Tag color={engine.online ? 'green' : 'default'} bordered={false}>
            {engine.online ? 'Connected' : 'Offline'}
          </Tag>
          <Segmented
            size="small"
            value={view === 'detailed' ? 'Detailed' : 'Compact'}
            options={['Detailed', 'Compact']}
            onChange={(v) => {
              const next: PipelineView = v === 'Detailed' ? 'detailed' : 'compact';
              setView(next);
              savePipelineView(next);
            }}
          />
        </div>
      </header>
      {view === 'compact' ? (
        <CompactStages
          counts={counts}
          watchFolder={engine.inputFolder}
          stalled={engine.stalled}
          onClick={click}
          onFeed={() => onSelect({ kind: 'feed' })}
        />
      ) : (
        <DetailedStages counts={counts} onClick={click} onHistory={nav.showHistory} />
      )}
    </section>
  );
}

const TOP = STAGES.filter((s) => s.row === 'top');
const BOTTOM = STAGES.filter((s) => s.row === 'bottom');
const PULSING: StageId[] = ['reading', 'uploading'];

function stageTooltip(stage: Stage, watchFolder: string | null) {
  return stage.id === 'inbox' ? `${stage.caption} · ${watchFolder ?? ''}` : stage.caption;
}

function CompactStages({
  counts,
  watchFolder,
  stalled,
  onClick,
  onFeed,
}: {
  counts: Record<StageId, number>;
  watchFolder: string | null;
  stalled: Stall | null;
  onClick(id: StageId): void;
  onFeed(): void;
}) {
  const problems = BOTTOM.filter((s) => counts[s.id] > 0);
  return (
    <div className="pipeline-compact">
      <div className="pipeline-row">
        {TOP.map((stage, i) => (
          <span key={stage.id} className="pipeline-step">
            {i > 0 && <span className="pipeline-arrow">→</span>}
            <Tooltip title={stageTooltip(stage, watchFolder)}>
              <button
                type="button"
                className={`stage-button tint-${stage.tint}`}
                data-active={counts[stage.id] > 0 || stage.id === 'done' || undefined}
                data-stage={stage.id}
                onClick={() => onClick(stage.id)}
              >
                {PULSING.includes(stage.id) && counts[stage.id] > 0 && <span className="pulse-dot" />}
                <span>{stage.title}</span>
                <strong>{counts[stage.id]}</strong>
              </button>
            </Tooltip>
          </span>
        ))}
      </div>
      <div className="pipeline-problems">
        {stalled && <StalledNote stall={stalled} />}
        {problems.length === 0 ? (
          !stalled && <span className="pipeline-none">No problems</span>
        ) : (
          problems.map((stage) => (
            <Tooltip key={stage.id} title={stage.caption}>
              <button type="button" className={`stage-button tint-${stage.tint}`} data-active data-stage={stage.id} onClick={() => onClick(stage.id)}>
                <span>{stage.title}</span>
                <strong>{counts[stage.id]}</strong>
              </button>
            </Tooltip>
          ))
        )}
        <button type="button" className="stage-feed" onClick={onFeed}>
          Scan feed
        </button>
      </div>
    </div>
  );
}

function StalledNote({ stall }: { stall: Stall }) {
  const now = useNow();
  return (
    <span className="pipeline-stalled" role="status">
      {stalledText(stall, now)}
    </span>
  );
}

function DetailedStages({ counts, onClick, onHistory }: { counts: Record<StageId, number>; onClick(id: StageId): void; onHistory(): void }) {
  const engine = useEngine();
  // When each copy was first seen uploaded; copies already uploaded when the view opened count as old.
  const uploadedSince = useRef<Map<string, number> | null>(null);
  const since = (uploadedSince.current ??= new Map(engine.copies.filter((c) => c.status === 'uploaded').map((c) => [c.stem, 0])));
  const input = (now: number) => ({
    now,
    inFolder: engine.inFolder,
    readingFile: engine.readingFile,
    copies: engine.copies,
    sessionStartedAt: engine.session?.startedAt ?? null,
    uploadedSince: since,
  });
  const seenAt = Date.now();
  for (const c of engine.copies) {
    if (c.status === 'uploaded' && !since.has(c.stem)) since.set(c.stem, seenAt);
  }
  // Renders again only when a token comes or goes by time (engine updates render it anyway).
  const now = Math.max(useNowWhenChanging((n) => tokensChangeIn(input(Math.max(n, Date.now())))), seenAt);
  const tokens = pipelineTokens(input(now));
  const card = (stage: Stage) => {
    const active = counts[stage.id] > 0;
    return (
      <button
        type="button"
        key={stage.id}
        className={`stage-card tint-${stage.tint}`}
        data-active={active || stage.id === 'done' || undefined}
        data-stage={stage.id}
        onClick={() => onClick(stage.id)}
      >
        <span className="stage-title">
          {stage.step !== null && <span className="stage-step">{stage.step} ·</span>} {stage.title}
        </span>
        <strong className="stage-count">{counts[stage.id]}</strong>
        <span className="stage-caption">{stage.caption}</span>
        {stage.id === 'reading' && active && <span className="stage-sweep" />}
        {stage.id === 'uploading' && active && <span className="stage-bar" />}
        <span className="stage-tokens">
          {tokens
            .filter((t) => t.stage === stage.id)
            .map((t) => (
              <span key={t.key} className="token" data-from={t.from ?? undefined}>
                {t.label}
              </span>
            ))}
        </span>
      </button>
    );
  };
  return (
    <div className="pipeline-detailed">
      <div className="pipeline-grid">
        {TOP.map(card)}
      </div>
      <div className="pipeline-grid pipeline-lower">
        <div className="drop-box">
          <span>Drop PDFs into</span>
          <code title={engine.inputFolder ?? undefined}>{engine.inputFolder ? shortPath(engine.inputFolder, 44) : 'No watch folder set'}</code>
        </div>
        {BOTTOM.map((stage) => (
          <div key={stage.id} className={`branch-slot tint-${stage.tint}`}>
            <span className="branch" aria-hidden>
              ⇠ from {stage.id === 'failed' ? 'Uploading' : stage.id === 'audit' ? 'Upload queue' : 'Reading'}
            </span>
            {card(stage)}
          </div>
        ))}
        <button type="button" className="history-button" onClick={onHistory}>
          <strong>Scan history</strong>
          <span>Every copy, by time or ID</span>
        </button>
      </div>
      {engine.stalled && (
        <div className="pipeline-stall-line">
          <StalledNote stall={engine.stalled} />
        </div>
      )}
      <div className="pipeline-legend">
        <span className="legend tint-blue">Moving</span>
        <span className="legend tint-amber">Needs you</span>
        <span className="legend tint-red">Stopped</span>
        <span className="legend tint-green">Done</span>
      </div>
    </div>
  );
}
