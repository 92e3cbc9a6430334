// The console's "View" dialog, filled with the copy details.
import type { CopyDetailsSlotProps } from '@/features/console';
import { useEngine } from '@/features/scan-engine';
import { useMemo } from 'react';
import { safeCopy } from '../model/safeCopy';
import { CopyDetailsDialog } from './CopyDetails';
import '../review.css';

export function CopyDetailsSlot({ nav, copy, onClose }: CopyDetailsSlotProps) {
  const { template, copies } = useEngine();
  // The dialog follows the copy as the list changes (status, values).
  const listed = copies.find((c) => c.stem === copy.stem) ?? copy;
  const current = useMemo(() => safeCopy(listed), [listed]);
  return (
    <CopyDetailsDialog
      copy={current}
      template={template}
      onClose={onClose}
      onFix={(c) => {
        onClose();
        nav.openCopy(c);
      }}
    />
  );
}
