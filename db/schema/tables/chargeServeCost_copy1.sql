-- Snapshots of chargeServeCost rows.
-- Keep the columns in step with chargeServeCost: copies are built by column name.
CREATE TABLE chargeServeCost_copy1 (
  setting_ids integer PRIMARY KEY AUTOINCREMENT,
  id integer DEFAULT 0,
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
  is_del integer DEFAULT 0,
  setting_id integer DEFAULT 0
);
