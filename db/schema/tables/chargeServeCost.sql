-- Service fee of a charge setting.
CREATE TABLE chargeServeCost (
  id integer PRIMARY KEY AUTOINCREMENT,
  set_id integer DEFAULT 0,
  type integer DEFAULT 0,
  start integer DEFAULT 0,
  "end" integer DEFAULT 0,
  price real DEFAULT 0,
  min_1 integer DEFAULT 0,
  min_2 integer DEFAULT 0,
  min_3 integer DEFAULT 0,
  is_allow_balance_deduct integer DEFAULT 0,
  is_allow_discount integer DEFAULT 0,
  is_del integer DEFAULT 0
);
