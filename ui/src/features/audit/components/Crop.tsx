// A part of the page, drawn zoomed onto a canvas from the page preview.
import { useEffect, useRef } from 'react';
import type { DecodedImage } from './usePageImage';
import { clampBox, type Box } from '../model/regions';

interface Props {
  image: DecodedImage | null;
  box: Box | null; // null: the whole page
  maxWidth: number;
  maxHeight?: number;
  maxScale?: number;
  label: string;
}

export function Crop({ image, box, maxWidth, maxHeight = Infinity, maxScale = 3, label }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const el = canvas.current;
    if (!el || !image) return;
    const part = (box && clampBox(box, image)) ?? { x: 0, y: 0, width: image.width, height: image.height };
    const scale = Math.min(maxScale, maxWidth / part.width, maxHeight / part.height);
    el.width = Math.max(1, Math.round(part.width * scale));
    el.height = Math.max(1, Math.round(part.height * scale));
    const ctx = el.getContext('2d');
    ctx?.drawImage(image.source, part.x, part.y, part.width, part.height, 0, 0, el.width, el.height);
  }, [image, box, maxWidth, maxHeight, maxScale]);
  if (!image) return <div className="audit-crop audit-crop-empty">Loading page…</div>;
  return <canvas ref={canvas} className="audit-crop" role="img" aria-label={label} />;
}
