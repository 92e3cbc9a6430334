import type { ReactNode } from 'react';
import { Layout, Menu, Result, Tag, Tooltip } from 'antd';
import { useLocation, useNavigate } from 'react-router';
import { useAuth } from '@/lib/auth-state';
import { config, serverBadge } from '@/lib/config';
import { siderCollapsed, tabBarTarget, useSiderCollapsed } from '@/lib/frame-slots';
import { useCurrentModule } from '@/lib/modules';
import { useOnline } from '@/lib/online';
import { SettingsPopover } from './SettingsPopover';
import { UserMenu } from './UserMenu';

// The scanning console keeps working offline; every other page gives way to the notice.
const OFFLINE_CAPABLE = '/assessment/digital-evaluation/answer-sheet-scanning/';

// Stable, so the element is handed over once per mount.
const setTabBarTarget = (el: HTMLDivElement | null) => tabBarTarget.set(el);

export function AppFrame({ children, lockScreen }: { children: ReactNode; lockScreen?: ReactNode }) {
  const { data } = useAuth();
  const current = useCurrentModule();
  const online = useOnline();
  const location = useLocation();
  const navigate = useNavigate();
  const badge = serverBadge(config.serverBaseUrl);
  const modules = data?.modules ?? [];
  const menuItems = (current?.menus ?? []).map((m) => ({ key: m.path, label: m.label }));
  const offlineBlocked = !online && !location.pathname.startsWith(OFFLINE_CAPABLE);
  const locked = Boolean(data?.locked);
  const collapsed = useSiderCollapsed();

  return (
    <>
      <Layout className="app-frame" inert={locked || undefined}>
        <Layout.Sider width={232} collapsedWidth={0} collapsed={collapsed} trigger={null} theme="light" className="app-sider">
          <div className="app-brand">
            <img src="/images/logo_light.png" alt="" width={28} height={28} />
            <span>{config.organisationName}</span>
          </div>
          {/* A collapsed sidebar is 0 px wide: its menus are left out, or the item under the pointer when
              the console collapses it shows its collapsed-menu tooltip and keeps it (the lock screen that
              follows makes the item inert, so the pointer never "leaves" it). */}
          {!collapsed && (
            <>
              <Menu
                mode="inline"
                aria-label="Modules"
                selectedKeys={current ? [`module:${current.base_route}`] : []}
                items={modules.map((m) => ({ key: `module:${m.base_route}`, label: m.name }))}
                onClick={({ key }) => navigate(`/${key.slice('module:'.length)}`)}
              />
              {menuItems.length > 0 && (
                <Menu
                  mode="inline"
                  aria-label="Pages"
                  selectedKeys={menuItems.filter((i) => location.pathname.startsWith(i.key)).map((i) => i.key)}
                  items={menuItems}
                  onClick={({ key }) => navigate(key)}
                />
              )}
            </>
          )}
        </Layout.Sider>
        <Layout>
          <Layout.Header className="app-header">
            {collapsed && (
              <button type="button" className="app-sider-toggle" aria-label="Show navigation" onClick={() => siderCollapsed.set(false)}>
                ☰
              </button>
            )}
            {/* A long module name is cut with an ellipsis; the whole name shows on hover. */}
            <Tooltip title={current?.name} placement="bottomLeft">
              <div className="app-header-title">{current?.name}</div>
            </Tooltip>
            <div className="app-tab-bar" ref={setTabBarTarget} />
            <div className="app-header-tools">
              {badge && <Tag color={badge === 'Local Server' ? 'green' : 'orange'}>{badge}</Tag>}
              <SettingsPopover />
              <UserMenu />
            </div>
          </Layout.Header>
          <Layout.Content className="app-content">
            {offlineBlocked ? <Result status="warning" title="No internet connection" /> : children}
          </Layout.Content>
        </Layout>
      </Layout>
      {locked && lockScreen}
    </>
  );
}
