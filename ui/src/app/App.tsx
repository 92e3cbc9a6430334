import { useCallback, useEffect, useState } from 'react';
import { App as AntApp, ConfigProvider, theme as antTheme } from 'antd';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { RouterProvider } from 'react-router';
import { Splash } from '@/features/auth';
import { bindNotificationInstance, notices } from '@/lib/notices';
import { takeReloadNotice, windowAddressBar } from '@/lib/reloadNotice';
import { useTheme } from '@/lib/theme';
import { createAppRouter } from './router';
import { PathPromptHost } from './PathPrompt';

const queryClient = new QueryClient({
  defaultOptions: { queries: { retry: false, refetchOnWindowFocus: false } },
});

// Hands antd's notification instance (which follows the theme) to the notices of src/lib, then
// says why the page started over when the host reloaded it.
function NoticeBinding() {
  const { notification } = AntApp.useApp();
  useEffect(() => {
    bindNotificationInstance(notification);
    const reloaded = takeReloadNotice(windowAddressBar());
    if (reloaded) notices().error(reloaded);
  }, [notification]);
  return null;
}

export function App() {
  const theme = useTheme();
  const [router, setRouter] = useState<ReturnType<typeof createAppRouter> | null>(null);
  const onSplashDone = useCallback(() => setRouter(createAppRouter()), []);
  return (
    <ConfigProvider
      theme={{
        algorithm: theme === 'dark' ? antTheme.darkAlgorithm : antTheme.defaultAlgorithm,
        token: { fontFamily: 'Poppins, system-ui, sans-serif' },
      }}
    >
      <AntApp>
        <NoticeBinding />
        <QueryClientProvider client={queryClient}>
          {router ? <RouterProvider router={router} /> : <Splash onDone={onSplashDone} />}
          <PathPromptHost />
        </QueryClientProvider>
      </AntApp>
    </ConfigProvider>
  );
}
