import { describe, expect, it, vi } from 'vitest'

vi.mock('../src/http.js', () => ({ getJson: vi.fn() }))

const { getJson } = await import('../src/http.js')
const { downloadChainMembers } = await import('../src/setup/chainMembers.js')

describe('the chain members brought down by the overview', () => {
  it.each([
    ['a venue of no chain asks nothing', 0, null, null, 'done', false],
    ['a list stored ends the series', 5, { status: 200, data: { user: [] } }, { status: 200 }, 'done', true],
    ['a list the program could not store is asked again', 5, { status: 200, data: {} }, { status: 400 }, 'again', true],
    ['the cloud refusing ends the series', 5, { status: 400, msg: 'x' }, null, 'done', false],
    ['no network: asked again', 5, { status: 500, msg: 'Failed to fetch' }, null, 'again', false],
  ])('%s', async (_, mainStore, answer, stored, outcome, handed) => {
    getJson.mockReset()
    getJson.mockResolvedValue(answer)
    const call = vi.fn().mockResolvedValue(stored)
    expect(await downloadChainMembers('http://cloud/', '88', mainStore, call)).toBe(outcome)
    if (mainStore)
      expect(getJson).toHaveBeenCalledWith('http://cloud/api/single/get_chain_statium_member_list',
        { venue_id: '88', main_store_id: '5', page: '1', limit: '10000000000' }, 60000)
    expect(call.mock.calls.length > 0).toBe(handed)
    if (handed)
      expect(call).toHaveBeenCalledWith('stadiumGetSubbranchAllUserMemberCallBacks', answer)
  })
})
