-- Temporary lights switched on for tables.
CREATE TABLE temporaryLight (
  id integer PRIMARY KEY AUTOINCREMENT,
  pool_id integer DEFAULT 0,
  admin text,
  start text,
  remark text,
  way_second integer DEFAULT 0,
  type integer DEFAULT 0,
  "end" text,
  second integer DEFAULT 0
);
CREATE INDEX idx_temporaryLight_pool ON temporaryLight(pool_id, type);
