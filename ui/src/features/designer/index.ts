export { Designer } from './components/Designer';
export { DesignerModel } from './model/designer';
export { designerHost, hostCommand } from './api';
export { checkReferenceMarks, describeFilled, type MarkCheck } from './model/referenceMarks';
export { SYSTEM_LABELS, systemLabelText, type Template } from './model/types';
