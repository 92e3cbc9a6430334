import { Tag } from 'antd';
import type { CopyStatus } from '../model/copyTypes';
import { STATUS_PILL } from '../model/copyText';

export function StatusPill({ status }: { status: CopyStatus }) {
  const pill = STATUS_PILL[status];
  return (
    <Tag color={pill.color} className="status-pill" bordered={false}>
      {pill.label}
    </Tag>
  );
}
