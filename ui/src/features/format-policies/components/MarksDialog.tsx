// The question asked when the reference page is not a clean blank.
import { Button, Modal, Space, Typography } from 'antd';
import { describeFilled, type MarkCheck } from '@/features/designer';
import type { MarksChoice } from '../model/savePolicy';

export type MarksQuestion = { check: Exclude<MarkCheck, { kind: 'unmarked' }>; answer: (c: MarksChoice) => void };

export function MarksDialog({ question }: { question: MarksQuestion | null }) {
  const check = question?.check;
  return (
    <Modal
      open={question !== null}
      title={check?.kind === 'marked' ? 'The reference sheet has filled bubbles' : 'The reference sheet could not be checked'}
      onCancel={() => question?.answer('cancel')}
      footer={
        <Space>
          <Button onClick={() => question?.answer('cancel')}>Cancel</Button>
          <Button onClick={() => question?.answer('without-blank')}>Save without a blank page</Button>
          <Button type="primary" onClick={() => question?.answer('load-unmarked')}>
            Load an unmarked sheet
          </Button>
        </Space>
      }
    >
      {check?.kind === 'marked' ? (
        <Typography.Paragraph>
          Its first page would become the format's blank page, and marks on the blank page hide the same marks on every sheet read
          later. Filled: {describeFilled(check.fields)}.
        </Typography.Paragraph>
      ) : (
        <Typography.Paragraph>
          Reading it with the designed template failed ({check?.kind === 'unreadable' ? check.error : ''}), so it is not known whether it
          carries marks.
        </Typography.Paragraph>
      )}
      <Typography.Paragraph type="secondary">Load an unmarked sheet of the same layout as the reference, or save the template without a blank page.</Typography.Paragraph>
    </Modal>
  );
}
