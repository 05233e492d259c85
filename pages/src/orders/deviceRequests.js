import { rows, whole } from '../setup/rowset.js'

// The rows of the smart screens' requests as the counter lists them: table, kind, what was asked
// (the goods of a goods request), state.
export function deviceRequestRows(reply) {
  return rows(reply && reply.data).map((r) => {
    const data = r.data && typeof r.data === 'object' ? r.data : {}
    const goods = rows(data.data).map((g) => `${g.commodity_name || ''}x${whole(g.number)}`)
    return {
      id: whole(r.id),
      status: whole(r.status),
      table: `${r.poolType || ''} ${r.pool || ''}`.trim(),
      typeText: String(r.typeString || ''),
      statusText: String(r.statusString || ''),
      detail: goods.join('，'),
      remark: String(r.remark || ''),
      time: String(r.create_time || ''),
    }
  })
}
