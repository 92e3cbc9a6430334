// The address parameters of a list page: the drawer is open while `action` is set; "edit" needs a uuid.
export type DrawerAddress = { kind: 'closed' } | { kind: 'add' } | { kind: 'edit'; uuid: string } | { kind: 'invalid' };

export function drawerAddress(action: string | null, uuid: string | null): DrawerAddress {
  if (action === null) return { kind: 'closed' };
  if (action === 'add') return { kind: 'add' };
  if (action === 'edit' && uuid) return { kind: 'edit', uuid };
  return { kind: 'invalid' };
}
