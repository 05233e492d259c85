-- Pauses of sessions and assistant bookings.
CREATE TABLE stopRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  switchType integer DEFAULT 0,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  parent_id integer DEFAULT 0,
  name text,
  name_copy text,
  start text,
  "end" text,
  second integer DEFAULT 0
);
CREATE INDEX idx_stopRecord_parent ON stopRecord(parent_id, type, switchType);
