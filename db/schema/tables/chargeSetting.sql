-- Charge settings: mode, minimum fare, cap, overtime and card rules.
CREATE TABLE chargeSetting (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  mode_id integer DEFAULT 0,
  starting_time integer DEFAULT 0,
  starting_fare real DEFAULT 0,
  the_highest integer DEFAULT 0,
  the_highest_price real DEFAULT 0,
  exceed_type integer DEFAULT 0,
  exceed_min_1 integer DEFAULT 0,
  exceed_min_2 integer DEFAULT 0,
  exceed_min_3 integer DEFAULT 0,
  exceed_price real DEFAULT 0,
  serve integer DEFAULT 0,
  section_type integer DEFAULT 0,
  section_charge_type integer DEFAULT 0,
  within_hour integer DEFAULT 0,
  within_price real DEFAULT 0,
  member_card_deduct integer DEFAULT 0,
  member_card_discount integer DEFAULT 0,
  is_del integer DEFAULT 0,
  quota_price real DEFAULT 0
);
