// The console's controls in the app's tab bar: exam session, "Scan folders", Start/Resume/Pause, Lock.
import { Button, Select, Tooltip } from 'antd';
import { examSessionName, type ExamSession } from '../api';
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
  const blocked = startBlockedReason({ hasFormat: Boolean(engine.format), foldersConfigured: engine.foldersConfigured, hasPin });
  return (
    <div className="console-tab-bar">
      <Select
        className="session-picker"
        aria-label="Exam session"
        placeholder="Select the question paper to scan"
        disabled={engine.running}
        value={selectedUuid ?? undefined}
        options={sessions.map((s) => ({ value: s.uuid, label: examSessionName(s) }))}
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
