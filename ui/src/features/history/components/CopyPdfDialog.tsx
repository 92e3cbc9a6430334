// An uploaded sheet's full or masked PDF in a dialog: every page, zoom 0.5 to 4 in steps of 0.25
// (shown as a percentage of the starting 1.5), and the page count.
import { useState } from 'react';
import { Button, Modal, Space } from 'antd';
import { PdfPages } from '@/components/pdf';

export const ZOOM = { min: 0.5, max: 4, step: 0.25, start: 1.5 };
export const stepScale = (scale: number, direction: 1 | -1) => Math.min(ZOOM.max, Math.max(ZOOM.min, scale + direction * ZOOM.step));

export function CopyPdfDialog({ title, bytes, onClose }: { title: string; bytes: Uint8Array; onClose(): void }) {
  const [scale, setScale] = useState(ZOOM.start);
  const [pages, setPages] = useState<number | null>(null);
  const [load] = useState(() => async () => bytes);
  return (
    <Modal open title={title} width="80%" onCancel={onClose} footer={null} styles={{ body: { height: '80vh', overflow: 'auto' } }}>
      <Space style={{ marginBottom: 8 }}>
        <Button size="small" disabled={scale <= ZOOM.min} onClick={() => setScale((s) => stepScale(s, -1))}>
          Zoom out
        </Button>
        <span>{Math.round((scale / ZOOM.start) * 100)}%</span>
        <Button size="small" disabled={scale >= ZOOM.max} onClick={() => setScale((s) => stepScale(s, 1))}>
          Zoom in
        </Button>
        {pages !== null && <span>{`${pages} ${pages === 1 ? 'page' : 'pages'}`}</span>}
      </Space>
      <PdfPages load={load} scale={scale} onPageCount={setPages} loadingText="Opening this copy…" errorText="Couldn't show this copy." />
    </Modal>
  );
}
