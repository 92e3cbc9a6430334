// The PDF page renderer shared by the review, the duplicate comparison and the history dialogs.
export { PdfPages, type PdfPagesProps } from './PdfPages';
export { openPdf, base64ToBytes, type PdfDoc } from './pdfDocument';
