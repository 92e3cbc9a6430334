// The station settings: the two folders, pause on review and the audit settings, read once when
// the page opens (a failed read gives the defaults) and each change written and saved at once.
import { DEFAULT_ALERT_BOUND, DEFAULT_AUDIT_EVERY, newAuditSeed } from '../auditDraw';
import type { EngineCore } from './core';

export const SETTINGS_FILE = 'scan-folders.json';
// Station settings of the audit: per exam session uuid {every: N of "1 in N" (0: off), seed}, and
// the bound on the error rate above which the console alerts.
export const AUDIT_SESSIONS_KEY = 'audit_sessions';
export const AUDIT_ALERT_KEY = 'audit_alert_bound';

interface AuditSetting {
  every: number;
  seed: string;
}

export interface StationFolders {
  inputFolder: string | null;
  outputFolder: string | null;
}

export class Settings {
  private auditSessions: Record<string, AuditSetting> = {};

  constructor(private readonly core: EngineCore) {}

  // Reads the stored settings (a failed read gives the defaults) into the snapshot, then runs
  // `afterRead`; nothing when the page closed meanwhile.
  async open(afterRead: () => void): Promise<void> {
    let settings: Record<string, unknown> = {};
    try {
      settings = (await this.core.host.store.load(SETTINGS_FILE)) ?? {};
    } catch {
      settings = {};
    }
    if (!this.core.opened) return;
    const folder = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
    this.auditSessions = auditSessionsOf(settings[AUDIT_SESSIONS_KEY]);
    const alert = settings[AUDIT_ALERT_KEY];
    this.core.update({
      auditEvery: this.auditEveryOf(this.core.getSnapshot().format?.uuid ?? null),
      auditAlertBound: typeof alert === 'number' && alert > 0 && alert < 1 ? alert : DEFAULT_ALERT_BOUND,
      settingsLoaded: true,
      inputFolder: folder(settings.input_folder),
      outputFolder: folder(settings.output_folder),
      pauseOnIssue: typeof settings.pause_on_review === 'boolean' ? settings.pause_on_review : true,
    });
    afterRead();
  }

  // New folders: into the snapshot, then `changed` (what follows from them), then saved.
  async setFolders(folders: StationFolders, changed: () => void): Promise<void> {
    const { store } = this.core.host;
    this.core.update({ inputFolder: folders.inputFolder, outputFolder: folders.outputFolder });
    changed();
    await store.set(SETTINGS_FILE, 'input_folder', folders.inputFolder);
    await store.set(SETTINGS_FILE, 'output_folder', folders.outputFolder);
    await store.save(SETTINGS_FILE);
  }

  setPauseOnIssue(on: boolean): void {
    this.core.update({ pauseOnIssue: on });
    void this.saveKey('setPauseOnIssue', 'pause_on_review', on);
  }

  // ---- audit ----

  // "Audit 1 in N accepted sheets" of the exam session; a session never set audits 1 in 50.
  auditEveryOf(examSessionUuid: string | null): number {
    return this.auditSettingOf(examSessionUuid).every;
  }

  // "Audit 1 in N accepted sheets" for the selected exam session; 0 turns auditing off.
  setAuditEvery(every: number): void {
    const examSession = this.core.getSnapshot().format;
    if (!examSession || !Number.isInteger(every) || every < 0) return;
    this.auditSessions = { ...this.auditSessions, [examSession.uuid]: { ...this.auditSettingOf(examSession.uuid), every } };
    this.core.update({ auditEvery: every });
    void this.saveAuditSessions();
  }

  setAuditAlertBound(bound: number): void {
    if (!(bound > 0 && bound < 1)) return;
    this.core.update({ auditAlertBound: bound });
    void this.saveKey('setAuditAlertBound', AUDIT_ALERT_KEY, bound);
  }

  // The exam session's seed, made and saved the first time a sheet of it is drawn. Its draws are
  // reproducible from then on; a seed that could not be saved is still used for this page's life.
  async auditSeedOf(examSessionUuid: string): Promise<string> {
    const setting = this.auditSettingOf(examSessionUuid);
    if (setting.seed) return setting.seed;
    const seeded = { ...setting, seed: newAuditSeed() };
    this.auditSessions = { ...this.auditSessions, [examSessionUuid]: seeded };
    await this.saveAuditSessions();
    return seeded.seed;
  }

  // A session never set audits 1 in 50, with no seed yet.
  private auditSettingOf(examSessionUuid: string | null): AuditSetting {
    return (examSessionUuid && this.auditSessions[examSessionUuid]) || { every: DEFAULT_AUDIT_EVERY, seed: '' };
  }

  private saveAuditSessions(): Promise<void> {
    return this.saveKey('saveAuditSettings', AUDIT_SESSIONS_KEY, this.auditSessions);
  }

  // Writes one key and saves the file; a failure is logged under `tag` (the setting stays in use).
  private async saveKey(tag: string, key: string, value: unknown): Promise<void> {
    try {
      await this.core.host.store.set(SETTINGS_FILE, key, value);
      await this.core.host.store.save(SETTINGS_FILE);
    } catch (error) {
      this.core.log.error(tag, error);
    }
  }
}

// The stored audit settings, each entry checked; anything else is left out.
function auditSessionsOf(value: unknown): Record<string, AuditSetting> {
  const sessions: Record<string, AuditSetting> = {};
  if (!value || typeof value !== 'object' || Array.isArray(value)) return sessions;
  for (const [uuid, entry] of Object.entries(value as Record<string, unknown>)) {
    const { every, seed } = (entry ?? {}) as Record<string, unknown>;
    if (typeof every === 'number' && Number.isInteger(every) && every >= 0) sessions[uuid] = { every, seed: typeof seed === 'string' ? seed : '' };
  }
  return sessions;
}
