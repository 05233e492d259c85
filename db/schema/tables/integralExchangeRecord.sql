-- Points exchanges and their returns.
CREATE TABLE integralExchangeRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  time text,
  status integer DEFAULT 0,
  member_id integer DEFAULT 0,
  type integer DEFAULT 0,
  message text,
  subtract_integral integer DEFAULT 0,
  commodity_id integer DEFAULT 0,
  number real DEFAULT 0,
  admin_name text,
  area_id integer DEFAULT 0,
  origin_stadium integer DEFAULT 0
);
CREATE INDEX idx_iex_member ON integralExchangeRecord(member_id);
