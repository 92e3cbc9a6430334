// Requests of the scanning windows page.
import { api } from '@/lib/api/client';

export const WINDOW_BASE = '/v1/digital_evaluation/answer_sheet_scanning_window/';
export const WINDOW_LIST = `${WINDOW_BASE}list/`;
export const POLICY_DROPDOWN = '/v1/digital_evaluation/answer_sheet_format_policy/dropdown/';
export const EMPLOYEE_DROPDOWN = '/v1/hr/employee/dropdown/';

export interface WindowPayload {
  name: string;
  short_name: string;
  description: string;
  format_policies: string[];
  from_date: string;
  to_date: string;
  allocations: string[];
  can_override_system: boolean;
}

export interface WindowDetail extends Omit<WindowPayload, 'format_policies' | 'allocations'> {
  uuid: string;
  format_policies: { format_policy: string; name?: string }[];
  allocations: { employee: string; name?: string }[];
}

export interface Choice {
  value: string;
  label: string;
  code?: string;
  display_designation?: string;
  profile_image?: { url?: string } | string | null;
}

export const getWindow = async (uuid: string) =>
  (await api().request<WindowDetail>({ method: 'GET', path: `${WINDOW_BASE}${uuid}/` })).data;

export const saveWindow = async (uuid: string | null, payload: WindowPayload) =>
  uuid
    ? api().request({ method: 'PUT', path: `${WINDOW_BASE}${uuid}/`, body: payload })
    : api().request({ method: 'POST', path: WINDOW_BASE, body: payload });

const containing = (fields: string[], text: string) => ({
  filters: { id: '', combinator: 'or', rules: fields.map((field) => ({ field, operator: 'contains', value: text })) },
});

export const searchPolicies = async (text: string) =>
  (await api().request<{ rows: Choice[] }>({ method: 'PUT', path: POLICY_DROPDOWN, body: containing(['label'], text), silent: true })).data.rows;

export const searchEmployees = async (text: string) =>
  (
    await api().request<{ rows: Choice[] }>({
      method: 'PUT',
      path: EMPLOYEE_DROPDOWN,
      body: containing(['code', 'label', 'display_designation'], text),
      silent: true,
    })
  ).data.rows;
