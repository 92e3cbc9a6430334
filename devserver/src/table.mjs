// The generic server-driven table: a GET answers the table's description (columns, filters), a POST
// answers one page of rows. The POST body is {filters: {id, combinator, rules: [{field, operator,
// value}]}, sorts: [{field, direction}], fields: []}; the query carries page (from 1) and limit.

export function describe(columns, filters) {
  return { columns, filters };
}

function matches(row, rule) {
  const value = row[rule.field];
  const wanted = rule.value;
  if (wanted === undefined || wanted === null || wanted === '') return true;
  switch (rule.operator ?? 'contains') {
    case '=':
      return String(value) === String(wanted);
    case 'contains':
      return String(value ?? '').toLowerCase().includes(String(wanted).toLowerCase());
    default:
      return true;
  }
}

export function applyFilters(rows, filters) {
  const rules = Array.isArray(filters?.rules) ? filters.rules : [];
  if (rules.length === 0) return rows;
  const any = filters.combinator === 'or';
  return rows.filter((row) => (any ? rules.some((r) => matches(row, r)) : rules.every((r) => matches(row, r))));
}

export function page(rows, body, query) {
  let out = applyFilters(rows, body?.filters);
  const sort = Array.isArray(body?.sorts) ? body.sorts[0] : null;
  if (sort?.field) {
    const dir = sort.direction === 'desc' ? -1 : 1;
    out = [...out].sort((a, b) => (String(a[sort.field]) < String(b[sort.field]) ? -dir : dir));
  }
  const limit = Math.max(1, Math.min(200, Number(query.get('limit')) || 10));
  const pageNo = Math.max(1, Number(query.get('page')) || 1);
  return { rows: out.slice((pageNo - 1) * limit, pageNo * limit), total: out.length, page: pageNo, limit };
}
