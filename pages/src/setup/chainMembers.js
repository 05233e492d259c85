// The chain's members brought down to this venue by the overview: the cloud's list of the chain's
// members, stored by the program. A list stored, or one the cloud refuses, ends the attempts.
import { getJson } from '../http.js'
import { whole } from './rowset.js'

export const CHAIN_MEMBERS_DELAY_MS = 1000

// One attempt: 'done' when the series ends, 'again' when it is tried once more. `call` is the
// page's bridge call.
export async function downloadChainMembers(base, venueId, mainStoreId, call) {
  if (!base || !whole(mainStoreId))
    return 'done'
  const answer = await getJson(`${base}api/single/get_chain_statium_member_list`,
    { venue_id: String(venueId), main_store_id: String(whole(mainStoreId)), page: '1', limit: '10000000000' }, 60000)
  if (whole(answer.status) === 400)
    return 'done'
  if (whole(answer.status) !== 200)
    return 'again'
  const stored = await call('stadiumGetSubbranchAllUserMemberCallBacks', answer)
  return stored && stored.status === 200 ? 'done' : 'again'
}
