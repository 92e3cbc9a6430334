import { describe, expect, it } from 'vitest';
import type { Copy, CopyStatus } from '../../scan-engine';
import { aggregationField, groupsState, uncategorizedPills } from './rail';

const copy = (status: CopyStatus) => ({ status }) as Copy;

describe('rail', () => {
  it.each([
    [[], []],
    [['uploaded', 'uploaded'], []],
    [['review', 'review', 'failed', 'rejected', 'uploading', 'queued', 'held', 'uploaded'], ['2 to review', '1 failed', '1 rejected', '1 uploading', '2 queued']],
    [['held'], ['1 queued']],
  ] as [CopyStatus[], string[]][])('pills for %j', (statuses, pills) => expect(uncategorizedPills(statuses.map(copy))).toEqual(pills));

  it('finds the aggregation field by id or system label', () => {
    const template = { fields: [{ id: 'roll', columns: 6 }, { id: 'qp', columns: 3, system_label: 'question_paper_id' }] };
    expect(aggregationField('question_paper_id', template)?.id).toBe('qp');
    expect(aggregationField('roll', template)?.id).toBe('roll');
    expect(aggregationField(null, template)).toBeNull();
    expect(aggregationField('qp', null)).toBeNull();
  });

  const base = { hasAggregation: true, online: true, loading: false, failed: false, groups: [{ label: '101', count: 2 }] };
  it.each([
    [{ hasAggregation: false, online: false }, 'no-grouping'],
    [{ online: false, failed: true }, 'offline'],
    [{ failed: true, groups: undefined }, 'error'],
    [{ loading: true, groups: undefined }, 'loading'],
    [{ groups: [] }, 'empty'],
    [{}, 'cards'],
  ] as const)('groups state for %j', (over, state) => expect(groupsState({ ...base, ...over })).toBe(state));
});
