#pragma once

#include "billing/kernel/FeeDiscounts.h"

// The venue's discount settings as the pricing kernel takes them: its whole-bill discounts, whether
// it is a chain store, and the VIP discount.
namespace VenueDiscounts {

FeeDiscounts::Settings settings();

} // namespace VenueDiscounts
