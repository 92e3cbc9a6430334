// The copy with its whole result. Uploaded copies are held trimmed (no bubbles: the station holds
// every copy of the day); the drawer and the copy details read the bubbles from the record for the
// page overlay, and show the trimmed copy until they arrive.
import { useEffect, useState } from 'react';
import { useEngine, type Copy, type DecodeResult } from '@/features/scan-engine';

export function useWholeCopy(copy: Copy | null): Copy | null {
  const { readResult } = useEngine();
  const [read, setRead] = useState<{ copy: Copy; result: DecodeResult | null } | null>(null);
  useEffect(() => {
    if (!copy?.trimmed) return;
    let live = true;
    readResult(copy)
      .then((result) => live && setRead({ copy, result }))
      .catch(() => undefined); // the trimmed copy stays shown: values and checks, no bubbles
    return () => {
      live = false;
    };
  }, [copy, readResult]);
  if (!copy?.trimmed) return copy;
  if (!read || read.copy !== copy || !read.result) return copy;
  const whole: Copy = { ...copy, result: read.result };
  delete whole.trimmed;
  return whole;
}
