// The parse cache of the copy list: listed items by folder, then stem, with the tag of their record
// file (or, from a host without tags, the record's text) and the Copy made of it. A refresh of a
// folder holding thousands of items then costs a tag (or text) comparison per unchanged item, and
// the host is told the tags it need not send again.
import { copyFromEntry } from '../copies';
import type { Copy, Folder, FolderEntry } from '../types';

interface ParsedItem {
  tag: string | null;
  json: string | null;
  dir: string;
  copy: Copy | null;
  seen: number;
}

export class ParseCache {
  private readonly parsed = new Map<Folder, Map<string, ParsedItem>>();
  private refreshCount = 0;

  clear(): void {
    this.parsed.clear();
  }

  // The tags of the records held for one folder, by stem.
  knownTags(folder: Folder): Record<string, string> {
    const known: Record<string, string> = {};
    for (const [stem, item] of this.heldIn(folder)) if (item.tag !== null) known[stem] = item.tag;
    return known;
  }

  // Whether an entry left out by the host is one this cache holds.
  holds(entry: FolderEntry, folder: Folder): boolean {
    return this.heldFor(entry, folder) !== undefined;
  }

  // A listed item as a Copy, parsed again only when its record changed.
  copyOf(entry: FolderEntry, folder: Folder): Copy | null {
    const held = this.heldFor(entry, folder);
    if (held) {
      // Kept as it was: the listing's own strings for it (its place, its tag) are let go.
      held.seen = this.refreshCount;
      return held.copy;
    }
    const json = entry.json;
    const copy = json === undefined ? null : copyFromEntry({ ...entry, json }, folder);
    const tag = entry.tag ?? null;
    // A tagged record is held by its tag alone, without its text.
    this.heldIn(folder).set(entry.stem, { tag, json: tag === null ? json ?? null : null, dir: entry.dir, copy, seen: this.refreshCount });
    return copy;
  }

  // Drops parsed items that the last refresh did not list (moved or removed); completed items
  // stay while the completed folder was not listed.
  forgetUnlisted(listedCompleted: boolean): void {
    for (const [folder, held] of this.parsed) {
      if (!listedCompleted && folder === 'completed') continue;
      for (const [stem, item] of held) if (item.seen !== this.refreshCount) held.delete(stem);
    }
    this.refreshCount += 1;
  }

  private heldIn(folder: Folder): Map<string, ParsedItem> {
    let held = this.parsed.get(folder);
    if (!held) this.parsed.set(folder, (held = new Map()));
    return held;
  }

  // The held item that an entry names unchanged (same place, same tag or text), if any.
  private heldFor(entry: FolderEntry, folder: Folder): ParsedItem | undefined {
    const held = this.heldIn(folder).get(entry.stem);
    if (held === undefined || held.dir !== entry.dir) return undefined;
    const tag = entry.tag ?? null;
    const same = tag !== null ? held.tag === tag : held.json !== null && held.json === entry.json;
    return same ? held : undefined;
  }
}
