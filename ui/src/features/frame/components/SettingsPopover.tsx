import { Button, Popover, Space, Typography } from 'antd';
import { switchTheme, useTheme } from '@/lib/theme';

export function SettingsPopover() {
  const theme = useTheme();
  const content = (
    <div className="settings-popover">
      <Typography.Text strong>Appearance</Typography.Text>
      <Typography.Paragraph type="secondary" style={{ marginBottom: 8 }}>
        Choose your preferred theme
      </Typography.Paragraph>
      <Space>
        <Button type={theme === 'light' ? 'primary' : 'default'} onClick={() => void switchTheme('light')}>
          Light
        </Button>
        <Button type={theme === 'dark' ? 'primary' : 'default'} onClick={() => void switchTheme('dark')}>
          Dark
        </Button>
      </Space>
    </div>
  );
  return (
    <Popover content={content} title="Settings" trigger="click" placement="bottomRight">
      <Button>Settings</Button>
    </Popover>
  );
}
