import { Button, Typography } from 'antd';
import { useAuth } from '@/lib/auth-state';

// The placeholder home page.
export function HomePage() {
  const { data } = useAuth();
  return (
    <section className="home-page">
      <Typography.Title level={2}>Lumora Desktop</Typography.Title>
      <Typography.Paragraph>Signed in as {data?.username ?? 'unknown'}</Typography.Paragraph>
      <Button onClick={() => {}}>It works</Button>
    </section>
  );
}
