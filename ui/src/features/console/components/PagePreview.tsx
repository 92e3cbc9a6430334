// Page 1 of a copy, from the host's preview (base64 PNG, the application's one preview cache),
// asked for once scrolled into view.
import { useEffect, useRef, useState } from 'react';
import { PREVIEW_SCALE, pagePreviews, pdfPathOf } from '@/lib/pagePreviews';

export function PagePreview({ copy, onClick }: { copy: { dir: string; stem: string }; onClick?: () => void }) {
  const box = useRef<HTMLButtonElement>(null);
  const [visible, setVisible] = useState(false);
  const [src, setSrc] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const path = pdfPathOf(copy);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const seen = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setVisible(true);
    });
    seen.observe(el);
    return () => seen.disconnect();
  }, []);

  useEffect(() => {
    if (!visible) return;
    let live = true;
    setSrc(null);
    setFailed(false);
    pagePreviews.get(path, PREVIEW_SCALE.card).then(
      (png) => live && setSrc(`data:image/png;base64,${png}`),
      () => live && setFailed(true),
    );
    return () => {
      live = false;
    };
  }, [visible, path]);

  return (
    <button type="button" ref={box} className="page-thumb" onClick={onClick} aria-label="Page 1">
      {src ? <img src={src} alt="Page 1" /> : <span>{failed ? 'Could not show this page.' : 'Loading page…'}</span>}
    </button>
  );
}
