import { InputNumber, Select, Switch, Typography } from 'antd';
import { memo } from 'react';
import type { DesignerModel } from '../model/designer';
import type { BCopyDraft } from '../model/types';

function Hint({ children }: { children: string }) {
  return <span className="designer-hint">{children}</span>;
}

export const PageSizePanel = memo(function PageSizePanel({ pageWidth, pageHeight }: { pageWidth: number; pageHeight: number }) {
  return (
    <div className="designer-row">
      <label className="designer-field">
        Page Width (px)
        <InputNumber value={pageWidth} readOnly style={{ width: '100%' }} />
      </label>
      <label className="designer-field">
        Page Height (px)
        <InputNumber value={pageHeight} readOnly style={{ width: '100%' }} />
      </label>
    </div>
  );
});

interface MaskingProps {
  model: DesignerModel;
  pagesToMask: number | null;
  totalSheets: number | null;
  bCopyOn: boolean;
  bCopy: BCopyDraft | null;
}

// Memoised, like the cards: a zoom step does not re-render the side panel.
export const MaskingPanel = memo(function MaskingPanel({ model, pagesToMask, totalSheets, bCopyOn, bCopy: b }: MaskingProps) {
  return (
    <section aria-label="Masking">
      <Typography.Title level={5}>Masking</Typography.Title>
      <label className="designer-field">
        Pages to Mask (A Copy)
        <InputNumber min={1} precision={0} value={pagesToMask} onChange={(v) => model.setPagesToMask(v)} style={{ width: '100%' }} />
        <Hint>Number of leading pages fully blanked on mask — replaces the old always-page-1-only behavior.</Hint>
      </label>
      <label className="designer-field">
        Total Sheets
        <InputNumber min={1} precision={0} placeholder="Not enforced" value={totalSheets} onChange={(v) => model.setTotalSheets(v)} style={{ width: '100%' }} />
        <Hint>Minimum expected page count of one scanned pdf (A + all B copies). Extra pages are fine — fewer flags the scan for review. Leave blank to skip this check.</Hint>
      </label>
      <label className="designer-field designer-switch">
        <Switch checked={bCopyOn} onChange={(on) => model.setBCopyOn(on)} aria-label="B Copy Configuration" />
        B Copy Configuration
      </label>
      {bCopyOn && b && (
        <>
          <label className="designer-field">
            Mask Fraction
            <InputNumber min={0.01} max={1} step={0.1} value={b.pages_to_mask} onChange={(v) => model.updateBCopy({ pages_to_mask: v })} style={{ width: '100%' }} />
            <Hint>Fraction of the page height blanked on the first page of every B copy block — e.g. 0.5 masks 50% of the page.</Hint>
          </label>
          <label className="designer-field">
            Mask Position
            <Select
              aria-label="Mask Position"
              value={b.mask_position}
              options={[
                { value: 'top', label: 'Top' },
                { value: 'bottom', label: 'Bottom' },
              ]}
              onChange={(v) => model.updateBCopy({ mask_position: v })}
            />
          </label>
          <label className="designer-field">
            Pages per B Copy
            <InputNumber min={1} precision={0} value={b.pages_per_b_copy} onChange={(v) => model.updateBCopy({ pages_per_b_copy: v })} style={{ width: '100%' }} />
            <Hint>Pages spanned by one repeating B copy block — the pdf pattern is A, then repeating blocks of this many pages each.</Hint>
          </label>
        </>
      )}
    </section>
  );
});
