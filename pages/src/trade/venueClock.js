// The venue's time on this page: the program's moment as the table view last told it, counted on
// by this PC's clock from when that reply came. A light's end and an assistant's time left are
// reckoned on it, so the program's clock decides them, never this PC's own.
let offset = 0

// Takes the program's moment ("yyyy-MM-dd hh:mm:ss", local time) of a reply that came at `at`.
export function heardVenueTime(text, at = Date.now()) {
  const moment = Date.parse(String(text || '').replace(' ', 'T'))
  if (Number.isFinite(moment))
    offset = moment - at
}

// The venue's moment, in milliseconds, at this PC's `at`.
export function venueNow(at = Date.now()) {
  return at + offset
}
