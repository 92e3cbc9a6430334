// The template designer: toolbar, the reference scan in the middle, the side panel, the status bar.
import { Alert, Button, Empty, Space, Spin, Typography } from 'antd';
import { useStore } from '@/lib/store';
import { fileName, type DesignerModel } from '../model/designer';
import { zoomPercent, ZOOM_MAX, ZOOM_MIN } from '../model/geometry';
import { DesignerCanvas } from './DesignerCanvas';
import { FiducialCard } from './FiducialCard';
import { GridCard } from './GridCard';
import { MaskingPanel, PageSizePanel } from './MaskingPanel';
import { StatusBar } from './StatusBar';
import './designer.css';

function Middle({ model }: { model: DesignerModel }) {
  const state = useStore(model.store);
  const p = state.preview;
  if (p.status === 'none') {
    return (
      <Empty
        description={
          <Space direction="vertical">
            <Typography.Text strong>Select a Scan PDF to Begin</Typography.Text>
            <Typography.Text type="secondary">
              Load one scanned copy from the batch. Its first page becomes the reference sheet for fiducials and bubble grids.
            </Typography.Text>
          </Space>
        }
      />
    );
  }
  if (p.status === 'failed') return <Alert type="error" showIcon message={`Failed to load scan: ${p.error}`} />;
  return (
    <>
      {(p.status === 'loading' || state.pageWidth === 0) && <Spin tip="Loading scan…"><div style={{ height: 80 }} /></Spin>}
      <DesignerCanvas model={model} state={state} />
    </>
  );
}

export function Designer({ model, onSave }: { model: DesignerModel; onSave: () => void }) {
  const state = useStore(model.store);
  const complete = model.template() !== null;
  const problems = complete ? [] : model.problems();
  const placing = state.placing;
  const canPlace = model.scanReady && !state.detecting;
  return (
    <div className="designer" onKeyDown={(e) => e.key === 'Escape' && model.stopPlacing()}>
      <div className="designer-toolbar" role="toolbar" aria-label="Designer toolbar">
        <Button onClick={() => void model.chooseScan()} disabled={state.detecting}>
          Select Scan PDF
        </Button>
        {state.scanPath && (
          <Space size={4}>
            <Typography.Text>{fileName(state.scanPath)}</Typography.Text>
            <Button size="small" type="text" aria-label="Unload scan" onClick={() => model.unloadScan()}>
              ✕
            </Button>
            <Button size="small" aria-label="Zoom out" disabled={state.zoom <= ZOOM_MIN} onClick={() => model.zoomBy(-1)}>
              −
            </Button>
            <Typography.Text aria-label="Zoom">{zoomPercent(state.zoom)}</Typography.Text>
            <Button size="small" aria-label="Zoom in" disabled={state.zoom >= ZOOM_MAX} onClick={() => model.zoomBy(1)}>
              +
            </Button>
          </Space>
        )}
        <span style={{ flex: 1 }} />
        <Button onClick={() => model.clear()}>Clear</Button>
        <Button type="primary" disabled={!complete} onClick={onSave}>
          Save
        </Button>
      </div>
      <div className="designer-body">
        <div className="designer-scan">
          <Middle model={model} />
        </div>
        <aside className="designer-panel" aria-label="Template settings">
          <PageSizePanel pageWidth={state.pageWidth} pageHeight={state.pageHeight} />
          <MaskingPanel
            model={model}
            pagesToMask={state.pages_to_mask}
            totalSheets={state.total_sheets}
            bCopyOn={state.bCopyOn}
            bCopy={state.b_copy}
          />
          <Typography.Title level={5}>Fiducials ({state.fiducials.length})</Typography.Title>
          {state.fiducials.map((f, i) => (
            <FiducialCard
              key={i}
              model={model}
              fiducial={f}
              index={i}
              placing={placing?.kind === 'fiducial' && placing.index === i}
              detecting={state.detecting}
              canPlace={canPlace}
            />
          ))}
          <Button block type="dashed" onClick={() => model.addFiducial()} disabled={state.detecting}>
            + Add New Fiducial
          </Button>
          <Typography.Title level={5}>Bubble Grids ({state.fields.length})</Typography.Title>
          {state.fields.map((g, i) => (
            <GridCard
              key={i}
              model={model}
              grid={g}
              index={i}
              placingCorner={placing?.kind === 'field' && placing.index === i ? placing.corner : null}
              canPlace={canPlace}
            />
          ))}
          <Button block type="dashed" onClick={() => model.addField()}>
            + Add New Bubble Grid
          </Button>
          {state.message && <Alert type="warning" showIcon message={state.message} role="alert" />}
          {problems.length > 0 && (
            <div className="designer-todo" aria-label="Still to do">
              {problems.slice(0, 4).map((p) => (
                <Typography.Text key={p} type="secondary">
                  {p}
                </Typography.Text>
              ))}
            </div>
          )}
        </aside>
      </div>
      <StatusBar state={state} />
    </div>
  );
}
