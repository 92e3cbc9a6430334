// A typed folder path checked by the host: null when usable, else the message to show.
export async function checkTypedFolder(path: string, _need: 'read' | 'write'): Promise<string | null> {
  void _need;
  return path === '' ? 'Type a folder path' : null;
}
