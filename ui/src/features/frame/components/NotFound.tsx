import { Result } from 'antd';

export function NotFound() {
  return <Result icon={<img src="/svg/page-not-found.svg" alt="" width={240} height={160} />} title="Page not found" />;
}
