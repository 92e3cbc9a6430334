import { Button, Result, Tooltip, Typography } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useSearchParams } from 'react-router';
import { ServerTable } from '@/components/ServerTable';
import { queryName } from '@/lib/api/queryName';
import { canDo, useCurrentModule } from '@/lib/modules';
import { POLICY_LIST } from '../api';
import { drawerAddress } from '../model/rules';
import { PolicyDrawer } from './PolicyDrawer';

interface PolicyRow {
  uuid: string;
  name: string;
}

export function FormatPoliciesPage() {
  const [params, setParams] = useSearchParams();
  const address = drawerAddress(params.get('action'), params.get('uuid'));
  const module = useCurrentModule();
  const queryClient = useQueryClient();
  const mayCreate = canDo(module, 'create');
  const mayUpdate = canDo(module, 'update');

  if (address.kind === 'invalid') return <Result status="404" title="Not a valid page address" />;

  const close = () => setParams({}, { replace: true });
  const refresh = () => queryClient.invalidateQueries({ queryKey: [queryName('POST', POLICY_LIST)] });

  return (
    <section className="list-page">
      <div className="tab-bar">
        <Typography.Title level={3} style={{ margin: 0 }}>
          Answer Sheet Format Policies
        </Typography.Title>
        <Tooltip title={mayCreate ? undefined : "You don't have permission to create a new item."}>
          <Button type="primary" disabled={!mayCreate} onClick={() => setParams({ action: 'add' })}>
            Create
          </Button>
        </Tooltip>
      </div>
      <ServerTable<PolicyRow>
        listPath={POLICY_LIST}
        actions={(row) => (
          <Tooltip title={mayUpdate ? undefined : "You don't have permission to update this item."}>
            <Button size="small" disabled={!mayUpdate} aria-label={`Edit ${row.name}`} onClick={() => setParams({ action: 'edit', uuid: row.uuid })}>
              Edit
            </Button>
          </Tooltip>
        )}
      />
      <PolicyDrawer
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
