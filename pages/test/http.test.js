import { afterEach, describe, expect, it, vi } from 'vitest'
import { getJson, NETWORK_DOWN, NETWORK_SLOW, postJson, showableError } from '../src/http.js'

describe('the page\'s own requests to the cloud', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('a cloud out of reach is said in the cashier\'s words, never the browser\'s', async () => {
    vi.stubGlobal('fetch', async () => { throw new TypeError('Failed to fetch') })
    const reply = await getJson('http://127.0.0.1:9/api/single/soft_version')
    expect(reply).toEqual({ status: 500, msg: NETWORK_DOWN })
    expect(showableError(reply.msg)).toBe(true)
  })

  it('a request that ran out of time is not shown: it is asked again', async () => {
    vi.stubGlobal('fetch', (url, { signal }) => new Promise((resolve, reject) => {
      signal.addEventListener('abort', () => reject(new DOMException('The user aborted a request.', 'AbortError')))
    }))
    const reply = await postJson('http://127.0.0.1:9/x', {}, 5)
    expect(reply).toEqual({ status: 500, msg: NETWORK_SLOW })
    expect(showableError(reply.msg)).toBe(false)
  })

  it('an answer that is no JSON names the service\'s status', async () => {
    vi.stubGlobal('fetch', async () => ({ status: 502, json: async () => { throw new SyntaxError('Unexpected token <') } }))
    expect(await getJson('http://127.0.0.1:9/x')).toEqual({ status: 500, msg: '服务器返回异常（502）' })
  })
})
