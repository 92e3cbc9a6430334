// Accepting by itself: when the lookup has finished with no match for a duplicate-only copy still
// in review, the copy is accepted once while the view is open (never retried after a failure).
export class AutoAccept {
  private readonly tried = new Set<string>();

  shouldAccept(opts: { stem: string; lookupFinished: boolean; matches: number; inReview: boolean; duplicateOnly: boolean }): boolean {
    if (!opts.lookupFinished || opts.matches > 0 || !opts.inReview || !opts.duplicateOnly) return false;
    return this.claim(opts.stem);
  }

  // Marks the copy as accepted by this view (also after Remove accepts it), true the first time.
  claim(stem: string): boolean {
    if (this.tried.has(stem)) return false;
    this.tried.add(stem);
    return true;
  }
}
