// Folder texts of the station settings: stored with "/" and a leading "~" for the home folder,
// expanded before every host call.

// The home folder as the engine uses it: backslashes turned into "/", no trailing "/".
export function normalHome(home: string): string {
  const slashed = home.replace(/\\/g, '/');
  return slashed.length > 1 && slashed.endsWith('/') ? slashed.slice(0, -1) : slashed;
}

// "~" and "~/…" replaced by the home folder; any other text unchanged.
export function expandFolder(folder: string, home: string): string {
  if (!folder.startsWith('~')) return folder;
  return normalHome(home) + folder.slice(1);
}

// A picked path as stored: "/" separators, the home folder itself as "~", a path inside it as "~/…".
export function toStoredFolder(picked: string, home: string): string {
  const path = picked.replace(/\\/g, '/');
  const h = normalHome(home);
  const bare = path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  if (h !== '' && bare === h) return '~';
  if (h !== '' && path.startsWith(h + '/')) return '~' + path.slice(h.length);
  return path;
}
