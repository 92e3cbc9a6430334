// A picked folder as the station stores it: "/" separators, and the home folder written as "~".
export function storedFolderPath(picked: string, home: string | null): string {
  const path = picked.replace(/\\/g, '/');
  if (!home) return path;
  const base = home.replace(/\\/g, '/').replace(/\/+$/, '');
  const trimmed = path.replace(/\/+$/, '');
  if (base === '') return path;
  if (trimmed === base) return '~';
  if (path.startsWith(`${base}/`)) return `~${path.slice(base.length)}`;
  return path;
}
