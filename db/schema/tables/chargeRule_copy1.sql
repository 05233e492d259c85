-- Snapshots of chargeRule rows, id is the live rule id.
-- Keep the columns in step with chargeRule: copies are built by column name.
CREATE TABLE chargeRule_copy1 (
  setting_ids integer PRIMARY KEY AUTOINCREMENT,
  id integer DEFAULT 0,
  set_id integer DEFAULT 0,
  start_time integer DEFAULT 0,
  end_time integer DEFAULT 0,
  price real DEFAULT 0,
  section_time integer DEFAULT 0,
  is_del integer DEFAULT 0,
  setting_id integer DEFAULT 0
);
