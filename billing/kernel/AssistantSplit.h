#pragma once

// How the money of a finished assistant service is shared between the venue and the assistant,
// by the commission settings the record carries (award_type 1 none, 2 a share of award_total or
// a fixed amount, 3 a percentage). The venue never takes more than the money, so the assistant's
// part is never negative. A service that belongs to a set meal earns neither part.
struct AssistantSplit
{
    double venue = 0; // stadium_price, to the cent
    double assistant = 0; // assistant_pirce, to the cent

    static AssistantSplit of(
        double money, int awardType, double awardValue, double awardTotal, bool inSetMeal);
};
