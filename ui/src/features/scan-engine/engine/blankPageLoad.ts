// The blank page of the exam session's format policy, which the host's decode compares each page
// with: the host's cached copy, else fetched from the server and stored by the host. Reading goes on
// without one when neither works. The path is kept on the core (core.blankPath).
import { blankPageBase64 } from '../blankPage';
import type { EngineCore } from './core';

export class BlankPageLoad {
  // The format policy whose blank page is (being) loaded.
  policy: string | null = null;

  constructor(private readonly core: EngineCore) {}

  async load(policy: string | null): Promise<void> {
    const { core } = this;
    core.blankPath = null;
    this.policy = policy;
    if (!policy) return;
    const current = () => this.policy === policy;
    try {
      const cached = await core.host.commands.cached_blank_page({ uuid: policy });
      if (cached) {
        if (current()) core.blankPath = cached;
        return;
      }
    } catch {
      // fetch it below
    }
    try {
      const bytes = await core.server.blankPage(policy);
      if (!current()) return;
      const path = await core.host.commands.store_blank_page({ uuid: policy, base64Bytes: blankPageBase64(bytes) });
      if (current()) core.blankPath = path;
    } catch {
      // read without a blank page
    }
  }
}
