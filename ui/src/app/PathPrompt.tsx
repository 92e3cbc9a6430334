// In the browser there are no native file dialogs: ask for the path in a text field instead.
import { useEffect, useState } from 'react';
import { Input, Modal } from 'antd';
import { setPathPrompt } from '@/platform/dialogs';

type Request = { title: string; resolve: (path: string | null) => void };

export function PathPromptHost() {
  const [request, setRequest] = useState<Request | null>(null);
  const [value, setValue] = useState('');
  useEffect(() => {
    setPathPrompt(({ title }) => new Promise((resolve) => {
      setValue('');
      setRequest({ title, resolve });
    }));
  }, []);
  const finish = (path: string | null) => {
    request?.resolve(path);
    setRequest(null);
  };
  return (
    <Modal open={request !== null} title={request?.title} onOk={() => finish(value.trim() || null)} onCancel={() => finish(null)} okText="Use this path">
      <Input autoFocus placeholder="/home/user/scans" value={value} onChange={(e) => setValue(e.target.value)} aria-label="Path" />
    </Modal>
  );
}
