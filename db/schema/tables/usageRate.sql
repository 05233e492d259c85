-- Daily use of each table.
-- id must stay the first column: the cloud statistics update by the first column.
CREATE TABLE usageRate (
  id integer PRIMARY KEY AUTOINCREMENT,
  date text,
  poolTableNumber integer DEFAULT 0,
  usageRate real DEFAULT 0,
  useSecond integer DEFAULT 0,
  pool_table_type_id integer DEFAULT 0
);
CREATE INDEX idx_usageRate_key ON usageRate(date, pool_table_type_id, poolTableNumber);
