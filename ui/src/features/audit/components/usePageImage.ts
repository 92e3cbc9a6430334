// Page 1 of a copy as a decoded image, from the shared preview cache.
import { useEffect, useState } from 'react';
import { pagePreviews, pdfPathOf } from '@/lib/pagePreviews';
import { base64ToBytes } from '@/components/pdf';

export interface DecodedImage {
  source: CanvasImageSource;
  width: number;
  height: number;
}

async function decode(base64: string): Promise<DecodedImage> {
  const blob = new Blob([base64ToBytes(base64) as Uint8Array<ArrayBuffer>], { type: 'image/png' });
  const bitmap = await createImageBitmap(blob);
  return { source: bitmap, width: bitmap.width, height: bitmap.height };
}

export function usePageImage(copy: { dir: string; stem: string }): { image: DecodedImage | null; failed: boolean } {
  const [state, setState] = useState<{ image: DecodedImage | null; failed: boolean }>({ image: null, failed: false });
  const path = pdfPathOf(copy);
  useEffect(() => {
    let live = true;
    setState({ image: null, failed: false });
    pagePreviews
      .get(path, 1)
      .then(decode)
      .then(
        (image) => live && setState({ image, failed: false }),
        () => live && setState({ image: null, failed: true }),
      );
    return () => {
      live = false;
    };
  }, [path]);
  return state;
}
