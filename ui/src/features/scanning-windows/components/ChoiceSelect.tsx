import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Select, Spin, Tag } from 'antd';
import type { Choice } from '../api';
import { offeredChoices, rememberLabels } from '../model/choices';

// A multiple choice searched on the server as the user types (after `debounceMs` of quiet).
export function ChoiceSelect({
  value,
  onChange,
  search,
  known,
  placeholder,
  debounceMs = 0,
  renderOption,
  ariaLabel,
}: {
  value?: string[];
  onChange?: (v: string[]) => void;
  search: (text: string) => Promise<Choice[]>;
  known: Choice[]; // labels of values already chosen (for a loaded record)
  placeholder: string;
  debounceMs?: number;
  renderOption?: (c: Choice) => ReactNode;
  ariaLabel: string;
}) {
  const [options, setOptions] = useState<Choice[]>([]);
  const [labels, setLabels] = useState<Map<string, string>>(() => new Map());
  const [loading, setLoading] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(0);

  const run = (text: string) => {
    const ticket = ++latest.current;
    setLoading(true);
    search(text)
      .then((rows) => {
        if (ticket !== latest.current) return;
        setOptions(rows);
        setLabels((seen) => rememberLabels(seen, rows));
      })
      .catch(() => ticket === latest.current && setOptions([]))
      .finally(() => ticket === latest.current && setLoading(false));
  };

  useEffect(() => {
    run('');
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
    // Loads the first choices once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onSearch = (text: string) => {
    if (timer.current) clearTimeout(timer.current);
    if (debounceMs > 0) timer.current = setTimeout(() => run(text), debounceMs);
    else run(text);
  };

  const offered = offeredChoices(options, value);
  const labelOf = (v: string) => labels.get(v) ?? known.find((k) => k.value === v)?.label ?? v;
  return (
    <Select
      mode="multiple"
      aria-label={ariaLabel}
      value={value}
      onChange={onChange}
      placeholder={placeholder}
      showSearch
      filterOption={false}
      onSearch={onSearch}
      notFoundContent={loading ? <Spin size="small" /> : null}
      options={offered.map((c) => ({ value: c.value, label: renderOption ? renderOption(c) : c.label, title: c.label }))}
      tagRender={({ value: v, closable, onClose }) => (
        <Tag closable={closable} onClose={onClose} onMouseDown={(e) => e.preventDefault()} style={{ marginInlineEnd: 4 }}>
          {labelOf(String(v))}
        </Tag>
      )}
    />
  );
}
