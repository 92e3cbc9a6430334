import { Result, Typography } from 'antd';

// Shown instead of the app when the page has no host to talk to: in the browser mode every call
// needs the one-time key that is part of the address `lumora serve` printed, and a second tab or a
// bookmark opened without it would otherwise show a sign-in whose every request fails.
export function NoHostPage() {
  return (
    <Result
      status="warning"
      title="Open the address printed by lumora serve"
      subTitle={
        <>
          <Typography.Paragraph>
            This page was opened without its access key. When <Typography.Text code>lumora serve</Typography.Text> starts,
            it prints an address of the form <Typography.Text code>http://127.0.0.1:PORT/?token=…</Typography.Text>; open
            that address in this browser.
          </Typography.Paragraph>
          <Typography.Paragraph>The key is new at every start: after a restart, use the newly printed address.</Typography.Paragraph>
        </>
      }
    />
  );
}
