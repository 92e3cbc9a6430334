// Stands in for a slot that no feature fills yet.
import { Button, Drawer, Empty, Modal } from 'antd';

export function Placeholder({ title, onBack, drawer, modal }: { title: string; onBack?: () => void; drawer?: boolean; modal?: boolean }) {
  const body = <Empty description={`${title} is not available yet.`} />;
  if (drawer) {
    return (
      <Drawer open title={title} width="calc(100vw - 48px)" onClose={onBack}>
        {body}
      </Drawer>
    );
  }
  if (modal) {
    return (
      <Modal open title={title} onCancel={onBack} footer={<Button onClick={onBack}>Close</Button>}>
        {body}
      </Modal>
    );
  }
  return (
    <div className="console-placeholder">
      {onBack && (
        <Button type="link" onClick={onBack}>
          ← Scanning console
        </Button>
      )}
      {body}
    </div>
  );
}
