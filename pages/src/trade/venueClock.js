// The venue's time on this page: the program's moment as the table view last told it, counted on
// by this PC's clock from when that reply came (this PC's own until then). A light's end, an
// assistant's time left, the days an order may be reversed and the earliest time of a level
// change are reckoned on it, so the program's clock decides them, never this PC's own.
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

// The venue's moment as a local date: its day and hour, as the program reckons them.
export function venueDate(at = Date.now()) {
  return new Date(venueNow(at))
}
