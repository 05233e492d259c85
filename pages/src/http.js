// The page's own requests to the cloud service. A network error answers {status 500, msg}.
async function request(url, options, timeoutMs) {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(), timeoutMs)
  try {
    const res = await fetch(url, { ...options, signal: controller.signal })
    return await res.json()
  } catch (e) {
    return { status: 500, msg: String(e && e.message ? e.message : e) }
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

// Whether a network error text is worth showing.
export function showableError(text) {
  return !!text && !String(text).includes('aborted') && !String(text).includes('Error')
}
