// The comparison's server state: the matches of the scan's current values, the uploaded copy's
// PDF (kept while shown, dropped 300000 ms after its last use), and the two changes.
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { api } from '@/lib/api/client';
import { useServerSheetsChanged } from '@/features/scan-engine';
import { notices } from '@/lib/notices';
import {
  FULL_COPY_KEEP_MS,
  FULL_COPY_QUERY,
  LOOKUP_QUERY,
  correctRequest,
  fullCopyRequest,
  isSheetQuery,
  lookupRequest,
  removeRequest,
  type MatchRow,
} from './model/requests';

export function useMatches(formatUuid: string | null, parsedFields: Record<string, string> | null, online: boolean) {
  return useQuery({
    queryKey: [LOOKUP_QUERY, formatUuid, parsedFields],
    enabled: online && Boolean(formatUuid) && parsedFields !== null,
    retry: 1,
    queryFn: async () => {
      const answer = await api().request<{ rows?: MatchRow[] } | null>(lookupRequest(formatUuid!, parsedFields!));
      return answer.data?.rows ?? [];
    },
  });
}

export function useFullCopy(uuid: string | null) {
  return useQuery({
    queryKey: [FULL_COPY_QUERY, uuid],
    enabled: uuid !== null,
    retry: 1,
    staleTime: Infinity,
    gcTime: FULL_COPY_KEEP_MS,
    queryFn: async () => (await api().request(fullCopyRequest(uuid!))).bytes,
  });
}

export const refreshSheetQueries = (client: QueryClient) => client.invalidateQueries({ predicate: (q) => isSheetQuery(q.queryKey) });

async function withProgress<T>(text: string, work: () => Promise<T>): Promise<T> {
  const done = notices().loading(text);
  try {
    return await work();
  } finally {
    done();
  }
}

// Errors are shown by the API client's notices; callers only learn that it failed.
export function useSheetChanges() {
  const client = useQueryClient();
  const sheetsChanged = useServerSheetsChanged();
  return {
    correct: (uuid: string, changes: Record<string, string>) =>
      withProgress('Saving the corrected IDs...', () => api().request(correctRequest(uuid, changes))),
    remove: (uuid: string) => withProgress('Removing the uploaded copy...', () => api().request(removeRequest(uuid))),
    refresh: () => {
      sheetsChanged(); // the console's uploaded count, which is the engine's own
      return refreshSheetQueries(client);
    },
  };
}
