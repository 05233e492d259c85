#pragma once

#include <QtGlobal>

// A member card bound to a session's order, as the engine prices it: the card's money and time
// and its level's switches and rates per fee kind. A plain value: the engine's loaders fill it,
// the card steps lower its balance and seconds in memory only.
struct BillingMemberCard
{
    qint32 id = 0; // the binding row (memberBindingOrder.id)
    qint32 member_id = 0; // userMember.id, or userMemberCloud.id of another venue
    qint32 member_type = 0; // 1 stored value, 2 times, 3 hours, 4 term, 5 table fee, 6 discount
    qint32 origin_stadium = 0; // the venue the card belongs to, 0 for this one
    qint32 order_type = 0;
    bool is_cloud = false;
    double balance = 0.0;
    double give_balance = 0.0;
    qint32 level_id = 0;
    double effective_balance = 0.0; // the balance's worth at the table-fee rate
    double discount_gain = 0.0;
    qint32 second = 0; // stored seconds; for times and hours cards the session's card time
    qint32 hour = 0;
    qint32 times = 0;
    qint32 is_virtual_card = 0; // 1: every rate of the card counts as 1.0
    qint32 play_status = 0;
    qint32 comm_status = 0;
    qint32 serve_status = 0;
    qint32 play_with_status = 0;
    qint32 rent_out_status = 0;
    qint32 zero_play_status = 0;
    qint32 zero_comm_status = 0;
    qint32 zero_serve_status = 0;
    qint32 zero_play_with_status = 0;
    qint32 zero_rent_out_status = 0;
    double play_discount = 1.0;
    double comm_discount = 1.0;
    double serve_discount = 1.0;
    double play_with_discount = 1.0;
    double rent_out_discount = 1.0;
    double zero_play_discount = 1.0;
    double zero_comm_discount = 1.0;
    double zero_serve_discount = 1.0;
    double zero_play_with_discount = 1.0;
    double zero_rent_out_discount = 1.0;
};
