#pragma once

#include <QJsonObject>

#include <functional>

// The prize that the lucky-draw wheel stopped on, given away: the winner named by the
// activity's range, the prize awarded by its kind (a gift sale of a commodity, card value or
// points credited to a member of the venue, or redemption at the counter), the draw record and
// the counters. Runs inside the caller's transaction scope; any reply but status 200 leaves the
// caller to roll back, so a refused award writes nothing at all.
namespace PrizeDraw {

QJsonObject exchange(const QJsonObject &data);

// The member index that a 32-bit random value `r` picks among `n` candidates: ⌊r × n / 2^32⌋.
int pick(quint32 r, int n);

// Where the random values come from; the process-wide system-seeded generator by default.
// Tests give a seeded one; an empty function restores the default.
void setRandomSource(std::function<quint32()> source);

} // namespace PrizeDraw
