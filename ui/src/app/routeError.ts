// What the page says when a route fails: a page's split chunk that did not load (the connection to
// the host dropped, or the app was updated under it), or a page that failed while drawing. Either
// way the operator gets words and a way back, never the router's developer page.
export interface RouteErrorText {
  title: string;
  detail: string;
}

const CHUNK_FAILURE = /dynamically imported module|Importing a module script failed|error loading dynamically imported|Failed to fetch|ChunkLoadError|Loading chunk/i;

export function routeErrorText(error: unknown): RouteErrorText {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (CHUNK_FAILURE.test(message)) {
    return { title: "This page couldn't be loaded", detail: 'Part of the app did not arrive. Try again; your scans and settings are kept.' };
  }
  return { title: 'Something went wrong on this page', detail: 'Try again. If it keeps happening, restart the app; your scans and settings are kept.' };
}
