-- Commission lines credited to workers.
-- id must stay the first column: row copies drop the first column of the table info.
CREATE TABLE divideRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  order_id integer DEFAULT 0,
  actual_price real DEFAULT 0,
  time text,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  admin_id integer DEFAULT 0,
  worker_id integer DEFAULT 0,
  admin_name text,
  worker_name text,
  name text,
  unit_price real DEFAULT 0,
  total_price real DEFAULT 0,
  divideRate real DEFAULT 0,
  divideNumber integer DEFAULT 0,
  dividePrice real DEFAULT 0,
  parent_id integer DEFAULT 0,
  units_name text,
  units_id integer DEFAULT 0,
  number integer DEFAULT 0
);
CREATE INDEX idx_divideRecord_parent ON divideRecord(parent_id, type);
CREATE INDEX idx_divideRecord_order ON divideRecord(order_id);
CREATE INDEX idx_divideRecord_time ON divideRecord(time);
