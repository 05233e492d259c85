// What a cashier is told when the cloud cannot be reached, or did not answer in time.
export const NETWORK_DOWN = '网络连接失败，请检查网络后重试'
export const NETWORK_SLOW = '网络请求超时，请稍后重试'

// The page's own requests to the cloud service. A network error answers {status 500, msg} with
// the cashier's text, never the browser's ("Failed to fetch"); an answer that is not JSON is the
// service's fault, said as such.
async function request(url, options, timeoutMs) {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), timeoutMs)
  let res = null
  try {
    res = await fetch(url, { ...options, signal: controller.signal })
    return await res.json()
  } catch (e) {
    if (e && e.name === 'AbortError')
      return { status: 500, msg: NETWORK_SLOW }
    return { status: 500, msg: res ? `服务器返回异常（${res.status}）` : NETWORK_DOWN }
  } finally {
    clearTimeout(timer)
  }
}

export function postJson(url, body, timeoutMs = 60000) {
  return request(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) },
    timeoutMs)
}

export function postForm(url, fields, timeoutMs = 60000) {
  return request(url, { method: 'POST', body: new URLSearchParams(fields) }, timeoutMs)
}

export function getJson(url, params = {}, timeoutMs = 10000) {
  const query = new URLSearchParams(params).toString()
  return request(query ? `${url}${url.endsWith('?') ? '' : '?'}${query}` : url, { method: 'GET' }, timeoutMs)
}

// Whether a network error text is worth showing: a request that ran out of time is asked again.
export function showableError(text) {
  return !!text && text !== NETWORK_SLOW && !String(text).includes('aborted') && !String(text).includes('Error')
}
