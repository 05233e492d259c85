// The notice a timed end raises when a table's bill is ready to settle (the initialize channel's
// statementWindow). It names a table ("number") and a bill ("id"); the cashier already on the
// checkout view needs no reminder.
export const STATEMENT_NOTICE = '您有新的待结桌台账单，请及时查看！'

const CHECKOUT_VIEWS = ['checkout']

// The text to show for a notice on the view named routeName, or '' for none.
export function statementNotice(data, routeName) {
  if (!data || typeof data !== 'object')
    return ''
  if (!('number' in data) || !('id' in data))
    return ''
  if (CHECKOUT_VIEWS.includes(String(routeName || '')))
    return ''
  return STATEMENT_NOTICE
}
