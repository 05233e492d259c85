-- Snapshots of charge settings, one per change. A session is priced by the snapshot it opened with.
-- id repeats across snapshots of one setting, so setting_id is the key.
-- Keep the columns in step with chargeSetting: snapshots copy every live column by name.
CREATE TABLE chargeSetting_copy1 (
  setting_id integer PRIMARY KEY AUTOINCREMENT,
  id integer DEFAULT 0,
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
  quota_price real DEFAULT 0,
  admin_name text,
  update_time text
);
