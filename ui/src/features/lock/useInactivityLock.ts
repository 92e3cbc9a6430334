// Binds the inactivity timer to the window: armed while `armed` is true, fed by pointer, key and
// wheel activity (passive listeners); `onLock` runs when the idle time has passed.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { InactivityTimer, realClock } from './model/inactivityTimer';

const ACTIVITY_EVENTS = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

export function useInactivityLock(armed: boolean, onLock: () => void) {
  const onLockRef = useRef(onLock);
  useEffect(() => {
    onLockRef.current = onLock;
  }, [onLock]);
  const [timer] = useState(() => new InactivityTimer(realClock, () => onLockRef.current()));

  useEffect(() => {
    if (!armed) return;
    timer.arm();
    const feed = () => timer.activity();
    for (const e of ACTIVITY_EVENTS) window.addEventListener(e, feed, { passive: true });
    return () => {
      for (const e of ACTIVITY_EVENTS) window.removeEventListener(e, feed);
      timer.disarm();
    };
  }, [armed, timer]);

  return useSyncExternalStore(timer.subscribe, timer.getSnapshot, timer.getSnapshot);
}
