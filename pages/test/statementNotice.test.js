import { describe, expect, it } from 'vitest'
import { STATEMENT_NOTICE, statementNotice } from '../src/trade/statementNotice.js'

describe('statement-window notice of a timed end', () => {
  it.each([
    [{ number: 3, id: 41 }, 'trade', STATEMENT_NOTICE],
    [{ id: 41, number: 3, credit: 1 }, 'assistant', STATEMENT_NOTICE],
    // Zero is a value: the keys are what count.
    [{ number: 0, id: 0 }, 'trade', STATEMENT_NOTICE],
    [{ number: 3, id: 41 }, 'checkout', ''],
    [{ number: 3 }, 'trade', ''],
    [{ id: 41 }, 'trade', ''],
    [null, 'trade', ''],
    ['{"number":3,"id":41}', 'trade', ''],
  ])('%j on %s', (data, route, expected) => {
    expect(statementNotice(data, route)).toBe(expected)
  })
})
