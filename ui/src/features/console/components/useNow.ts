import { useEffect, useState } from 'react';

// The current time, refreshed every `everyMs`.
export function useNow(everyMs = 1000) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const id = window.setInterval(() => setNow(Date.now()), everyMs);
    return () => window.clearInterval(id);
  }, [everyMs]);
  return now;
}

// The current time, refreshed only when what the caller shows from it changes next:
// `changesIn(now)` answers the milliseconds until then, or null for never. An idle console thus
// draws nothing (a beat of one second re-rendered its panels and drew a frame every second).
export function useNowWhenChanging(changesIn: (now: number) => number | null) {
  const [now, setNow] = useState(() => Date.now());
  const wait = changesIn(now);
  useEffect(() => {
    if (wait === null) return;
    const id = window.setTimeout(() => setNow(Date.now()), Math.max(0, wait));
    return () => window.clearTimeout(id);
  }, [now, wait]);
  return now;
}
