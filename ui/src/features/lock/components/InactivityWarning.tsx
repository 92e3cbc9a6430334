import { Alert } from 'antd';

export function InactivityWarning({ secondsLeft }: { secondsLeft: number }) {
  return (
    <div className="inactivity-warning" role="alert">
      <Alert type="warning" showIcon message={`Locking in ${secondsLeft} s`} description="Move the mouse or press any key to stay signed in." />
    </div>
  );
}
