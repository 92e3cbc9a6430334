// In the browser there are no native file dialogs: ask for the path in a text field instead. A
// request with a check keeps the dialog open and shows the host's message until the path passes.
import { useEffect, useState } from 'react';
import { Input, Modal, Typography } from 'antd';
import { setPathPrompt } from '@/platform/dialogs';

type Request = { title: string; resolve: (path: string | null) => void; check?: (path: string) => Promise<string | null> };

export function PathPromptHost() {
  const [request, setRequest] = useState<Request | null>(null);
  const [value, setValue] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  useEffect(() => {
    setPathPrompt(({ title, check }) => new Promise((resolve) => {
      setValue('');
      setProblem(null);
      setRequest({ title, resolve, check });
    }));
  }, []);
  const finish = (path: string | null) => {
    request?.resolve(path);
    setRequest(null);
  };
  const submit = async () => {
    const path = value.trim();
    if (!path) return finish(null);
    if (request?.check) {
      setChecking(true);
      const found = await request.check(path);
      setChecking(false);
      if (found) return setProblem(found);
    }
    finish(path);
  };
  return (
    <Modal open={request !== null} title={request?.title} onOk={() => void submit()} onCancel={() => finish(null)} okText="Use this path" confirmLoading={checking}>
      <Input
        autoFocus
        placeholder="/home/user/scans"
        value={value}
        onChange={(e) => {
          setValue(e.target.value);
          setProblem(null);
        }}
        onPressEnter={() => void submit()}
        aria-label="Path"
        status={problem ? 'error' : undefined}
      />
      {problem && <Typography.Text type="danger" role="alert">{problem}</Typography.Text>}
    </Modal>
  );
}
