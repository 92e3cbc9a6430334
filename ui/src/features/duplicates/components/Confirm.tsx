// A question before an action that can't be undone from here.
import { Button, Modal } from 'antd';

export interface ConfirmProps {
  open: boolean;
  title: string;
  text: string;
  okText: string;
  danger?: boolean;
  onOk(): void;
  onCancel(): void;
}

export function Confirm({ open, title, text, okText, danger, onOk, onCancel }: ConfirmProps) {
  return (
    <Modal
      open={open}
      title={title}
      onCancel={onCancel}
      footer={[
        <Button key="cancel" onClick={onCancel}>
          Cancel
        </Button>,
        <Button key="ok" type="primary" danger={danger} onClick={onOk} autoFocus>
          {okText}
        </Button>,
      ]}
    >
      {text}
    </Modal>
  );
}
