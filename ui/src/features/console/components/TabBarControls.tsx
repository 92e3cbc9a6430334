// The console's controls in the app's tab bar: exam session, "Scan folders", Start/Resume/Pause, Lock.
import { Button, Select, Tooltip } from 'antd';
import { examSessionName, examSessionParts, type ExamSession } from '../api';
import { useEngine } from '@/features/scan-engine';

export function startBlockedReason(v: { hasFormat: boolean; foldersConfigured: boolean; hasPin: boolean }): string | null {
  if (!v.hasFormat) return 'Select an exam session first';
  if (!v.foldersConfigured) return 'Set your scan folders first';
  if (!v.hasPin) return 'Set your unlock PIN first';
  return null;
}

interface Props {
  sessions: ExamSession[];
  selectedUuid: string | null;
  onSelectSession(uuid: string): void;
  hasPin: boolean;
  onOpenFolders(): void;
  onLock(): void;
}

export function TabBarControls({ sessions, selectedUuid, onSelectSession, hasPin, onOpenFolders, onLock }: Props) {
  const engine = useEngine();
  const selected = sessions.find((s) => s.uuid === selectedUuid) ?? null;
  const blocked = startBlockedReason({ hasFormat: Boolean(engine.format), foldersConfigured: engine.foldersConfigured, hasPin });
  return (
    <div className="console-tab-bar">
      <Select
        className="session-picker"
        aria-label="Exam session"
        placeholder="Select the question paper to scan"
        disabled={engine.running}
        value={selectedUuid ?? undefined}
        title={selected ? examSessionName(selected) : undefined}
        // The list is as wide as its options need (up to 640 px) and wraps what is longer still,
        // so two sessions of one paper never look the same.
        popupMatchSelectWidth={false}
        classNames={{ popup: { root: 'session-picker-popup' } }}
        options={sessions.map((s) => ({ value: s.uuid, label: examSessionName(s) }))}
        optionRender={(option) => {
          const session = sessions.find((s) => s.uuid === option.value);
          return session ? <SessionName session={session} /> : option.label;
        }}
        labelRender={(chosen) => {
          const session = sessions.find((s) => s.uuid === chosen.value);
          return session ? <SessionName session={session} inline /> : chosen.label;
        }}
        onChange={onSelectSession}
      />
      <Button onClick={onOpenFolders}>Scan folders</Button>
      {engine.running ? (
        <Button onClick={engine.pause}>Pause</Button>
      ) : (
        <Tooltip title={blocked}>
          <Button type="primary" disabled={blocked !== null} onClick={engine.start}>
            {engine.session ? 'Resume scanning' : 'Start scanning'}
          </Button>
        </Tooltip>
      )}
      {hasPin && (
        <Tooltip title="Lock the app now. Unlock with your PIN.">
          <Button onClick={onLock}>Lock</Button>
        </Tooltip>
      )}
    </div>
  );
}

// An exam session by its window, then its paper: on two lines in the list, on one in the box.
export function SessionName({ session, inline = false }: { session: ExamSession; inline?: boolean }) {
  const parts = examSessionParts(session);
  return (
    <span className={inline ? 'session-name session-name-inline' : 'session-name'}>
      <span className="session-window">
        <strong>{parts.window}</strong>
        {parts.windowName && !inline && <span className="session-window-name"> · {parts.windowName}</span>}
      </span>
      <span className="session-paper">{parts.paper}</span>
    </span>
  );
}
