import { Card, List } from 'antd';
import { Link } from 'react-router';
import { useCurrentModule } from '@/lib/modules';

// A module's own address ("/assessment"): its pages as links.
export function ModuleIndex() {
  const module = useCurrentModule();
  return (
    <Card title={module?.name}>
      <List
        dataSource={module?.menus ?? []}
        renderItem={(m) => (
          <List.Item>
            <Link to={m.path}>{m.label}</Link>
          </List.Item>
        )}
      />
    </Card>
  );
}
