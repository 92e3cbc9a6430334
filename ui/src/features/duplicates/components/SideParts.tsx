// Label/value lists of the two sides.
export function Details({ rows }: { rows: [string, string][] }) {
  return (
    <dl className="duplicate-details">
      {rows.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

export function Values({ fields }: { fields: [string, string][] }) {
  return (
    <dl className="duplicate-values">
      {fields.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v || '—'}</dd>
        </div>
      ))}
    </dl>
  );
}
