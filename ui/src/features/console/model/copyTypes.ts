// The shapes the console reads are the engine's own.
export type {
  BubbleReading,
  ColumnReading,
  Copy,
  CopyStatus,
  DecodeResult,
  FieldReading,
  Template as TemplateLike,
  TemplateField,
} from '@/features/scan-engine';
