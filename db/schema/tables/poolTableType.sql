-- Table types and their default charge setting.
CREATE TABLE poolTableType (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  default_set integer DEFAULT 0,
  else_choose_set text,
  discount real DEFAULT 0,
  is_discount integer DEFAULT 0,
  type integer DEFAULT 0,
  weight integer DEFAULT 0,
  area_ids text,
  open_free_time integer DEFAULT 0,
  is_use_start_fee integer DEFAULT 0,
  starting_price real DEFAULT 0
);
