-- Chain-store members downloaded from the cloud.
-- At least 14 columns: a shorter table is dropped and recreated at start-up.
CREATE TABLE userCloud (
  ids integer PRIMARY KEY,
  id integer DEFAULT 0,
  stadium_id integer DEFAULT 0,
  name text,
  tel text,
  member_type integer DEFAULT 0,
  balance real DEFAULT 0,
  openid text,
  avatar text,
  gender integer DEFAULT 0,
  add_time text,
  pay_pwd text,
  birthday text,
  serialNumber text,
  status integer DEFAULT 0,
  is_discount integer DEFAULT 0
);
CREATE INDEX idx_uc_venue ON userCloud(stadium_id, id);
