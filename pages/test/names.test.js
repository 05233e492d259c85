import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildEntries } from '../src/bridge/entries.js'

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? sources(path) : /\.(vue|js)$/.test(name) ? [path] : []
  })
}

// A name the request table does not know answers "请求不存在" at run time only.
describe('operation names', () => {
  it('every operation the page calls by name is an entry of the request table', () => {
    const entries = buildEntries()
    const unknown = []
    for (const file of sources(join(__dirname, '../src')))
      for (const [, name] of readFileSync(file, 'utf8').matchAll(/\bapi\(\s*'([A-Za-z]+)'/g))
        if (!entries.has(name))
          unknown.push(`${name} (${file.slice(file.indexOf('src'))})`)
    expect(unknown).toEqual([])
  })
})
