// The generic server-driven table: the server describes its columns and filters (GET on the list
// path) and answers one page of rows at a time (POST on the same path).
import { useState, type ReactNode } from 'react';
import { Input, Space, Table } from 'antd';
import { useQuery } from '@tanstack/react-query';
import { api } from '@/lib/api/client';
import { queryName } from '@/lib/api/queryName';
import { serverCellText } from './serverTableCell';

export interface TableColumn {
  key: string;
  title: string;
  type?: string;
}
export interface TableFilter {
  field: string;
  label: string;
  operator?: string;
}
export interface TableDescription {
  columns: TableColumn[];
  filters: TableFilter[];
}
export interface TablePage<Row> {
  rows: Row[];
  total: number;
  page: number;
  limit: number;
}

// `query`: extra query parameters of the rows request (part of its cache key); `extraColumns`:
// columns a screen adds after the server's ones.
export function ServerTable<Row extends { uuid: string }>({
  listPath,
  actions,
  pageSize = 10,
  query,
  extraColumns = [],
  size = 'middle',
}: {
  listPath: string;
  actions?: (row: Row) => ReactNode;
  pageSize?: number;
  query?: Record<string, string>;
  extraColumns?: { key: string; title: string; render: (row: Row) => ReactNode }[];
  // 'small' for a table inside a panel of the console, where width is short.
  size?: 'small' | 'middle';
}) {
  const [page, setPage] = useState(1);
  const [filterValues, setFilterValues] = useState<Record<string, string>>({});

  const description = useQuery({
    queryKey: [queryName('GET', listPath), listPath],
    queryFn: async () => (await api().request<TableDescription>({ method: 'GET', path: listPath })).data,
  });

  const body = {
    filters: {
      id: '',
      combinator: 'and',
      rules: Object.entries(filterValues)
        .filter(([, v]) => v !== '')
        .map(([field, value]) => ({ field, operator: 'contains', value })),
    },
    sorts: [],
    fields: [],
  };
  const rows = useQuery({
    queryKey: [queryName('POST', listPath), { listPath, query, page, limit: pageSize, body }],
    queryFn: async () =>
      (await api().request<TablePage<Row>>({ method: 'POST', path: listPath, query: { ...query, page, limit: pageSize }, body, silent: true })).data,
    placeholderData: (previous) => previous,
  });

  const columns = [
    ...(description.data?.columns ?? []).map((c) => ({
      key: c.key,
      dataIndex: c.key,
      title: c.title,
      render: (value: unknown) => serverCellText(value, c.type),
    })),
    ...extraColumns.map((c) => ({ key: c.key, title: c.title, render: (_: unknown, row: Row) => c.render(row) })),
    ...(actions ? [{ key: '__actions', title: 'Actions', render: (_: unknown, row: Row) => actions(row) }] : []),
  ];

  return (
    <Space direction="vertical" style={{ width: '100%' }}>
      {(description.data?.filters ?? []).length > 0 && (
        <Space wrap>
          {description.data!.filters.map((f) => (
            <Input.Search
              key={f.field}
              placeholder={f.label}
              aria-label={`Filter by ${f.label}`}
              allowClear
              onSearch={(value) => {
                setPage(1);
                setFilterValues((prev) => ({ ...prev, [f.field]: value }));
              }}
              style={{ width: 220 }}
            />
          ))}
        </Space>
      )}
      <Table<Row>
        className="server-table"
        size={size}
        rowKey="uuid"
        loading={description.isLoading || rows.isLoading}
        columns={columns}
        dataSource={rows.data?.rows ?? []}
        pagination={{ current: page, pageSize, total: rows.data?.total ?? 0, onChange: setPage, showSizeChanger: false }}
      />
    </Space>
  );
}
