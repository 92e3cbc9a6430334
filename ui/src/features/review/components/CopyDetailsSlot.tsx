// The console's "View" dialog, filled with the copy details.
import type { CopyDetailsSlotProps } from '@/features/console';
import { useEngine } from '@/features/scan-engine';
import { CopyDetailsDialog } from './CopyDetails';
import '../review.css';

export function CopyDetailsSlot({ nav, copy, onClose }: CopyDetailsSlotProps) {
  const { template, copies } = useEngine();
  // The dialog follows the copy as the list changes (status, values).
  const current = copies.find((c) => c.stem === copy.stem) ?? (copy as (typeof copies)[number]);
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
