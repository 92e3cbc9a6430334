// A page of records the server lists: its title, Create, the server's table with an Edit button
// per row, and the record's drawer, opened by the page address (?action=add, ?action=edit&uuid=…)
// so that a drawer survives a reload and can be linked to. The buttons follow the module's rights.
import type { ComponentType } from 'react';
import { Button, Result, Tooltip, Typography } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router';
import { ServerTable } from '@/components/ServerTable';
import { queryName } from '@/lib/api/queryName';
import { canDo, useCurrentModule } from '@/lib/modules';
import { drawerAddress } from './drawerAddress';

export interface RecordDrawerProps {
  open: boolean;
  // null: a new record.
  uuid: string | null;
  onClose: () => void;
  onSaved: () => void;
}

interface ListRow {
  uuid: string;
  name: string;
}

export function ListPage({ title, listPath, Drawer }: { title: string; listPath: string; Drawer: ComponentType<RecordDrawerProps> }) {
  const [params, setParams] = useSearchParams();
  const address = drawerAddress(params.get('action'), params.get('uuid'));
  const module = useCurrentModule();
  const queryClient = useQueryClient();
  const mayCreate = canDo(module, 'create');
  const mayUpdate = canDo(module, 'update');

  if (address.kind === 'invalid') return <Result status="404" title="Not a valid page address" />;

  const close = () => setParams({}, { replace: true });
  const refresh = () => queryClient.invalidateQueries({ queryKey: [queryName('POST', listPath)] });

  return (
    <section className="list-page">
      <div className="tab-bar">
        <Typography.Title level={3} style={{ margin: 0 }}>
          {title}
        </Typography.Title>
        <Tooltip title={mayCreate ? undefined : "You don't have permission to create a new item."}>
          <Button type="primary" disabled={!mayCreate} onClick={() => setParams({ action: 'add' })}>
            Create
          </Button>
        </Tooltip>
      </div>
      <ServerTable<ListRow>
        listPath={listPath}
        actions={(row) => (
          <Tooltip title={mayUpdate ? undefined : "You don't have permission to update this item."}>
            <Button size="small" disabled={!mayUpdate} aria-label={`Edit ${row.name}`} onClick={() => setParams({ action: 'edit', uuid: row.uuid })}>
              Edit
            </Button>
          </Tooltip>
        )}
      />
      <Drawer
        open={address.kind !== 'closed'}
        uuid={address.kind === 'edit' ? address.uuid : null}
        onClose={close}
        onSaved={() => {
          close();
          void refresh();
        }}
      />
    </section>
  );
}
