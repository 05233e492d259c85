-- Coupons of the venue and of the voucher platforms, with their conditions.
CREATE TABLE coupon (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  price real DEFAULT 0,
  pay_price real DEFAULT 0,
  page integer DEFAULT 0,
  ticket_id integer DEFAULT 0,
  is_online integer DEFAULT 0,
  is_union integer DEFAULT 0,
  dealgroup_id integer DEFAULT 0,
  deal_id integer DEFAULT 0,
  sku_id text,
  minute integer DEFAULT 0,
  conditions text,
  deduct_times text,
  verify_times text
);
