// The console's slots: what the scanning page hands to the features that fill its panels.
// The console imports none of them; the router composes them (see index.ts).
import type { ComponentType } from 'react';
import type { UploadModule } from '@/features/scan-engine';
import type { Copy } from './model/copyTypes';

// Views of the page address (`view` parameter). The drawer views open over the base view.
export type ConsoleView = 'console' | 'issues' | 'duplicate' | 'audit' | 'history';
// `audit`: the blind re-keying of a copy drawn for audit.
export type DrawerView = 'issues' | 'duplicate' | 'audit';

// What the middle panel shows: the scan feed, the local copies that are not uploaded, or an
// uploaded group of the server ({label: 'all'} is "Your uploads").
export type MiddleSelection =
  | { kind: 'feed' }
  | { kind: 'uncategorized' }
  | { kind: 'group'; label: string; count: number };

// Moving around the page. Every slot gets the same one.
export interface ConsoleNav {
  // Opens the drawer on a copy: `duplicate` for a duplicate-only copy, else `issues`.
  openCopy(copy: Copy): void;
  // Opens the drawer with an explicit view and optional stem (no stem: the drawer picks one).
  openDrawer(view: DrawerView, stem?: string | null): void;
  // Closes the drawer, back to the base view (console or history).
  closeDrawer(): void;
  showHistory(): void;
  showConsole(): void;
  // Opens the read-only copy details dialog ("View").
  viewCopy(copy: Copy): void;
}

export interface RailSlotProps {
  nav: ConsoleNav;
  selection: MiddleSelection;
  // Choosing the selected card again should pass { kind: 'feed' }.
  select(selection: MiddleSelection): void;
}

export interface GroupTableSlotProps {
  nav: ConsoleNav;
  group: { label: string; count: number };
}

export interface DrawerSlotProps {
  nav: ConsoleNav;
  view: DrawerView;
  stem: string | null;
}

export interface HistorySlotProps {
  nav: ConsoleNav;
}

export interface CopyDetailsSlotProps {
  nav: ConsoleNav;
  copy: Copy;
  onClose(): void;
}

export interface SessionAuditSlotProps {
  nav: ConsoleNav;
}

export interface ConsoleSlots {
  // The upload queue handed to the engine; without it uploads are "not available".
  uploads?: UploadModule;
  Rail?: ComponentType<RailSlotProps>;
  GroupTable?: ComponentType<GroupTableSlotProps>;
  Drawer?: ComponentType<DrawerSlotProps>;
  History?: ComponentType<HistorySlotProps>;
  CopyDetails?: ComponentType<CopyDetailsSlotProps>;
  // The exam session's audit: its setting, its figure and the audits waiting.
  SessionAudit?: ComponentType<SessionAuditSlotProps>;
}
