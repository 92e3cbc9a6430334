// Requests of the format policy page.
import { api } from '@/lib/api/client';
import { uploadFile } from '@/lib/api/fileUpload';

export const POLICY_BASE = '/v1/digital_evaluation/answer_sheet_format_policy/';
export const POLICY_LIST = `${POLICY_BASE}list/`;

export interface PolicyFields {
  name: string;
  short_name: string;
  description: string;
  aggregation_field: string | null;
}

export interface PolicyDetail extends PolicyFields {
  uuid: string;
  template: unknown; // as stored: checked when the designer loads it
  blank_page?: string | null;
}

export interface PolicyBody extends PolicyFields {
  template: unknown;
  blank_page?: string;
}

export const getPolicy = async (uuid: string) =>
  (await api().request<PolicyDetail>({ method: 'GET', path: `${POLICY_BASE}${uuid}/` })).data;

export const sendPolicy = (uuid: string | null, body: PolicyBody) =>
  uuid
    ? api().request({ method: 'PUT', path: `${POLICY_BASE}${uuid}/`, body })
    : api().request({ method: 'POST', path: POLICY_BASE, body });

// The blank page goes up as a PNG file; its uuid goes with the policy. No stall timer: the page is
// small and the user waits for it.
export const uploadBlankPage = (bytes: Uint8Array, shortName: string) =>
  uploadFile(
    { bytes, fileName: `${shortName}-blank.png`, contentType: 'image/png', purpose: 'answer_sheet_blank_page' },
    { stallMs: null, noAddressMessage: 'Could not start upload' },
  );
