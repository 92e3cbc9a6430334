import { useState } from 'react';
import { Avatar, Dropdown, Tooltip } from 'antd';
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from 'react-router';
import { useAuth } from '@/lib/auth-state';
import { signOut } from '@/features/auth';
import { PinDialog } from '@/features/lock';

export function UserMenu() {
  const { data } = useAuth();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const name = data?.display_name || data?.username || '';
  const picture = data?.profile_image?.url;
  const hasPin = Boolean(data?.has_pin);
  const [pinOpen, setPinOpen] = useState(false);
  return (
    <>
    <Dropdown
      trigger={['click']}
      menu={{
        items: [
          { key: 'who', label: data?.email || data?.username, disabled: true },
          { type: 'divider' },
          { key: 'pin', label: hasPin ? 'Change PIN' : 'Set unlock PIN' },
          { key: 'sign-out', label: 'Sign out' },
        ],
        onClick: async ({ key }) => {
          if (key === 'pin') setPinOpen(true);
          if (key !== 'sign-out') return;
          await signOut(queryClient);
          navigate('/login', { replace: true });
        },
      }}
    >
      {/* A long name is cut with an ellipsis (it would push the tab bar's controls, Lock among them,
          out of reach); the whole name shows on hover. */}
      <Tooltip title={name} placement="bottomRight">
        <button type="button" className="user-menu" aria-label="User menu">
          <Avatar src={picture}>{name.charAt(0).toUpperCase()}</Avatar>
          <span className="user-menu-name">{name}</span>
        </button>
      </Tooltip>
    </Dropdown>
    <PinDialog open={pinOpen} hasPin={hasPin} dismissible onClose={() => setPinOpen(false)} />
    </>
  );
}
