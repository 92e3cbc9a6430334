// The scanning page: picks the exam session, runs the opening lock check, and hosts the engine
// that every panel of the console (and every slot) shares.
import { useEffect, useMemo, useState } from 'react';
import { Result, Spin } from 'antd';
import { useAuth } from '@/lib/auth-state';
import { siderCollapsed } from '@/lib/frame-slots';
import { lockStation, PinDialog } from '@/features/lock';
import { EngineProvider } from '@/features/scan-engine';
import { useExamSessions } from '../api';
import type { ConsoleSlots } from '../slots';
import { ConsoleBody } from './ConsoleBody';
import '../console.css';

export function ConsolePage({ slots = {} }: { slots?: ConsoleSlots }) {
  const { data: user } = useAuth();
  const sessions = useExamSessions();
  const [chosen, setChosen] = useState<string | null>(null);
  const [lockChecked, setLockChecked] = useState(false);
  const hasPin = Boolean(user?.has_pin);
  const locked = Boolean(user?.locked);

  // The console wants the room: the navigation sidebar folds while it shows.
  useEffect(() => {
    const before = siderCollapsed.get();
    siderCollapsed.set(true);
    return () => siderCollapsed.set(before);
  }, []);

  // Opening check: the console always starts behind the PIN.
  useEffect(() => {
    if (lockChecked || !user) return;
    setLockChecked(true);
    if (user.has_pin && !user.locked) void lockStation('console-opened');
  }, [lockChecked, user]);

  const list = useMemo(() => sessions.data ?? [], [sessions.data]);
  const selectedUuid = chosen ?? (list.length === 1 ? list[0].uuid : null);
  const format = list.find((s) => s.uuid === selectedUuid) ?? null;
  const unlocked = hasPin && !locked && lockChecked;

  if (sessions.isPending) return <Spin className="console-loading" />;
  if (sessions.isSuccess && list.length === 0) {
    return (
      <Result
        status="info"
        title="No active scanning windows"
        subTitle="You're not allocated to any open scanning window right now. Ask the exam cell to assign you to one."
      />
    );
  }

  return (
    <EngineProvider examSession={format} userName={user?.username ?? ''} unlocked={unlocked} uploads={slots.uploads}>
      <ConsoleBody slots={slots} sessions={list} selectedUuid={selectedUuid} onSelectSession={setChosen} hasPin={hasPin} unlocked={unlocked} />
      <PinDialog open={lockChecked && !hasPin} hasPin={false} dismissible={false} onClose={() => {}} />
    </EngineProvider>
  );
}
