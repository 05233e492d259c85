-- Price rules of a charge setting.
CREATE TABLE chargeRule (
  id integer PRIMARY KEY AUTOINCREMENT,
  set_id integer DEFAULT 0,
  start_time integer DEFAULT 0,
  end_time integer DEFAULT 0,
  price real DEFAULT 0,
  section_time integer DEFAULT 0,
  is_del integer DEFAULT 0
);
