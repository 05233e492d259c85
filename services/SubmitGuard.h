#pragma once

// The double-submit guard of the money operations (paying and parking bills). They share one
// stamp, g_lastSubmitStamp, the time of the last request let through as the number
// yyyyMMddhhmmsszzz: a request is let through when its own stamp lies more than 2000 above it,
// and then becomes the last one, whatever comes of it later.
namespace SubmitGuard {

// True, moving the stamp, when the request may go on; false leaves the stamp as it was.
bool pass();

} // namespace SubmitGuard
