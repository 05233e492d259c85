import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { HEADLINES } from '../src/statements/ledger.js'
import { SHIFT_FIGURES } from '../src/statements/handover.js'
import { OVERVIEW_FIGURES } from '../src/statements/reports.js'

const ledger = readFileSync(new URL('../../docs/ledger.md', import.meta.url), 'utf8')
const entry = (figures, key) => figures.find(([k]) => k === key)

describe('headline figures', () => {
  it('are defined once, in the ledger rule, with the text the screens show', () => {
    for (const text of Object.values(HEADLINES))
      expect(ledger).toContain(`| ${text} |`)
  })
  it('carry their definition on the handover and the overview', () => {
    expect(entry(SHIFT_FIGURES, 'turnover')).toEqual(['turnover', '营业额', HEADLINES.turnover])
    expect(entry(OVERVIEW_FIGURES, 'total')).toEqual(['total', '名义营业收入', HEADLINES.total])
  })
  it('show the card sales\' erase under its own name on the handover and the overview', () => {
    expect(entry(SHIFT_FIGURES, 'eraseMemberCard')[1]).toBe('办卡抹零')
    expect(entry(OVERVIEW_FIGURES, 'eraseMemberCard')[1]).toBe('办卡抹零')
  })
  it('show a card gift paid with as its own figure, not as takings', () => {
    expect(entry(SHIFT_FIGURES, 'memberCardGiveDeduct')[1]).toBe('会员卡赠送核销')
    expect(entry(OVERVIEW_FIGURES, 'storedPoolGive')[1]).toBe('会员卡赠送核销')
  })
})
