import { Button, Result } from 'antd';
import { useRouteError } from 'react-router';
import { routeErrorText } from './routeError';

// The routes' error boundary. "Try again" loads the page afresh, which fetches a missing chunk again.
export function RouteError() {
  const error = useRouteError();
  const text = routeErrorText(error);
  console.error('[router] page failed:', error);
  return (
    <Result
      status="warning"
      title={text.title}
      subTitle={text.detail}
      extra={
        <Button type="primary" onClick={() => window.location.reload()}>
          Try again
        </Button>
      }
    />
  );
}
