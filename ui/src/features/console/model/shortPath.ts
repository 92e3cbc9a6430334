// A folder path that fits a small box: its last segments, which tell one folder from its
// neighbours, behind "…/" when the front had to go ("…/semester-end/scanner-drop-folder").
export function shortPath(path: string, maxChars: number): string {
  if (path.length <= maxChars) return path;
  const segments = path.split('/').filter((s) => s !== '');
  let tail = segments.pop() ?? path;
  while (segments.length > 0 && tail.length + segments[segments.length - 1].length + 1 + 2 <= maxChars) {
    tail = `${segments.pop()}/${tail}`;
  }
  return `…/${tail}`;
}
