-- Hourly price bands per table type.
-- Exactly these six columns in this order: rows are inserted positionally.
CREATE TABLE costTimeInterval (
  id integer PRIMARY KEY AUTOINCREMENT,
  pool_table_type_id integer DEFAULT 0,
  start_time integer DEFAULT 0,
  end_time integer DEFAULT 0,
  price real DEFAULT 0,
  name text
);
