import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { shownAmount, typedAmount } from '../src/setup/money.js'

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? sources(path) : /\.vue$/.test(name) ? [path] : []
  })
}

describe('typed amounts', () => {
  // What the text a cashier typed stands for, and what the field shows once left.
  it.each([
    ['36', 2, 36, '36.00'], ['12', 2, 12, '12.00'], ['0.5', 2, 0.5, '0.50'], ['12.30', 2, 12.3, '12.30'],
    ['1000', 2, 1000, '1000.00'], ['3.005', 2, 3.01, '3.01'], ['.5', 2, 0.5, '0.50'], ['12.', 2, 12, '12.00'],
    [' 1,000 ', 2, 1000, '1000.00'], ['7', 0, 7, '7'], ['', 2, null, ''],
  ])('%j at %i decimals', (text, precision, amount, shown) => {
    expect(typedAmount(text, precision)).toBe(amount)
    expect(shownAmount(amount, precision)).toBe(shown)
  })

  it.each(['abc', '1.2.3', '-', '.', '1e3', '12元'])('%j is no amount', (text) => {
    expect(typedAmount(text)).toBeUndefined()
  })
})

// A number field with decimals that reformats on every key turns "36" into 3.006: money is typed
// into the page's own field only.
describe('money fields', () => {
  it('no number field of the page formats decimals while typing', () => {
    const found = []
    for (const file of sources(join(__dirname, '../src')))
      for (const [tag] of readFileSync(file, 'utf8').matchAll(/<InputNumber\b[^>]*>/g))
        if (/:precision="[1-9]/.test(tag))
          found.push(`${file.slice(file.indexOf('src'))}: ${tag}`)
    expect(found).toEqual([])
  })

  // The library's number field brings the value within min and max on every key: with a min of
  // 0.01 the first key of "0.8" becomes 0.01 and the rest is typed after it. A whole-number field
  // is safe while every start of a whole number is within its bounds; a factor or an amount goes
  // to the page's own field.
  it('no number field of the page brings a value within bounds while typing', () => {
    const found = []
    for (const file of sources(join(__dirname, '../src')))
      for (const [tag] of readFileSync(file, 'utf8').matchAll(/<InputNumber\b[^>]*>/g)) {
        const min = tag.match(/:min="([^"]*)"/)
        const step = tag.match(/:step="([^"]*)"/)
        const wholeOnly = /:precision="0"/.test(tag)
        const lowMin = !min || (/^-?\d+$/.test(min[1]) && Number(min[1]) <= 1)
        const wholeStep = !step || /^\d+$/.test(step[1])
        if (!wholeOnly || !lowMin || !wholeStep)
          found.push(`${file.slice(file.indexOf('src'))}: ${tag}`)
      }
    expect(found).toEqual([])
  })
})
