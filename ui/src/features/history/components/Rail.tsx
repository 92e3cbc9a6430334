// The console's left panel: "Your uploads", the local copies not yet uploaded, and the uploaded
// sheets of the server grouped by the format policy's aggregation field.
import { useCallback, useEffect, useRef, type ReactNode } from 'react';
import { useQuery } from '@tanstack/react-query';
import { Button, Skeleton, Tag } from 'antd';
import { useEngine } from '@/features/scan-engine';
import { fieldLabel, type MiddleSelection, type RailSlotProps } from '@/features/console';
import { fetchGroups, groupedQueryKey } from '../model/groupsApi';
import { aggregationField, groupsState, sheetsWord, uncategorizedPills, type UploadedGroup } from '../model/rail';
import { GroupCards } from './GroupCards';
import { RailCard as Card } from './RailCard';
import '../history.css';

const sameSelection = (a: MiddleSelection, b: MiddleSelection) =>
  a.kind === b.kind && (a.kind !== 'group' || (b.kind === 'group' && a.label === b.label));

function Notice({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="rail-notice">
      <div className="rail-notice-title">{title}</div>
      <div className="history-caption">{text}</div>
      {children}
    </div>
  );
}

export function Rail({ selection, select }: RailSlotProps) {
  const { copies, template, format, online, uploadedCount } = useEngine();
  const field = aggregationField(format?.format_policy.aggregation_field, template);
  const label = field ? fieldLabel(template, field.id) : format?.format_policy.aggregation_field ?? null;
  const hasAggregation = Boolean(format?.format_policy.aggregation_field);
  const sessionUuid = format?.uuid ?? '';
  const groups = useQuery({
    queryKey: groupedQueryKey(sessionUuid),
    queryFn: () => fetchGroups(sessionUuid),
    enabled: online && hasAggregation && sessionUuid !== '',
    retry: false,
  });
  // A copy uploaded (the engine's count moved): ask for the groups again.
  const { refetch, isFetched } = groups;
  useEffect(() => {
    if (isFetched) void refetch();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the count moves
  }, [uploadedCount]);
  const state = groupsState({ hasAggregation, online, loading: groups.isPending, failed: groups.isError, groups: groups.data });
  const choose = (next: MiddleSelection) => select(sameSelection(selection, next) ? { kind: 'feed' } : next);
  // One callback for the cards' whole life, choosing with the selection of the latest render.
  const latestChoose = useRef(choose);
  latestChoose.current = choose;
  const chooseGroup = useCallback((group: UploadedGroup) => latestChoose.current({ kind: 'group', ...group }), []);
  const pills = uncategorizedPills(copies);
  const uploaded = uploadedCount ?? 0;

  return (
    <div className="rail">
      {online && (
        <Card selected={sameSelection(selection, { kind: 'group', label: 'all', count: uploaded })} onClick={() => choose({ kind: 'group', label: 'all', count: uploaded })}>
          <div className="rail-card-title">Your uploads</div>
          <div>
            <Tag color="green" bordered={false}>
              Uploaded
            </Tag>
            {sheetsWord(uploaded)}
          </div>
        </Card>
      )}
      <Card dashed selected={selection.kind === 'uncategorized'} onClick={() => choose({ kind: 'uncategorized' })}>
        <div className="rail-card-title">Uncategorized</div>
        <div className="history-caption">Needs review, failed or waiting to upload</div>
        <div>{pills.length === 0 ? <span className="history-caption">Nothing pending</span> : pills.map((pill) => <Tag key={pill}>{pill}</Tag>)}</div>
      </Card>
      <h4 className="rail-heading">Uploaded</h4>
      <div className="history-caption">{label ? `Your uploaded sheets, grouped by ${label}` : 'Your uploaded sheets'}</div>
      {state === 'no-grouping' && (
        <Notice title="No grouping set" text="Pick an aggregation field in Answer Sheet Format Policy to group uploaded sheets here." />
      )}
      {state === 'offline' && <Notice title="Offline" text="Uploaded sheets show here once the connection is back." />}
      {state === 'loading' && (
        <>
          <Skeleton.Button active block className="rail-placeholder" />
          <Skeleton.Button active block className="rail-placeholder" />
        </>
      )}
      {state === 'error' && (
        <Notice title="Couldn't load uploaded sheets" text="Check your connection, then try again.">
          <Button size="small" onClick={() => void groups.refetch()}>
            Retry
          </Button>
        </Notice>
      )}
      {state === 'empty' && <Notice title="Nothing uploaded yet" text={`Uploaded sheets show up here, grouped by ${label}.`} />}
      {state === 'cards' && groups.data && (
        <GroupCards groups={groups.data} selectedLabel={selection.kind === 'group' ? selection.label : null} onChoose={chooseGroup} />
      )}
    </div>
  );
}
