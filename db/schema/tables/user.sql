-- Members (persons).
CREATE TABLE user (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  tel text,
  gender integer DEFAULT 0,
  member_type integer DEFAULT 0,
  balance real DEFAULT 0,
  openid text,
  avatar text,
  add_time text,
  pay_pwd text,
  birthday text,
  serialNumber text,
  status integer DEFAULT 0,
  sync_type integer DEFAULT 0,
  remark text,
  "keys" text
);
CREATE INDEX idx_user_tel ON user(tel);
