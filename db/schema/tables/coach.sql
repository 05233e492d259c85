-- Coaches who accompany lease items.
CREATE TABLE coach (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  tel text,
  openid text,
  gender integer DEFAULT 0,
  add_time text,
  is_del integer DEFAULT 0
);
