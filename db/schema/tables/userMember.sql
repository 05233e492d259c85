-- Member cards sold.
-- memberCardCancelCopy copies these rows with SELECT *, change both together.
CREATE TABLE userMember (
  id integer PRIMARY KEY AUTOINCREMENT,
  user_id integer DEFAULT 0,
  card_id integer DEFAULT 0,
  level_id integer DEFAULT 0,
  type integer DEFAULT 0,
  name text,
  status integer DEFAULT 0,
  buy_time text,
  "key" real DEFAULT 0,
  value real DEFAULT 0,
  price real DEFAULT 0,
  pay_type integer DEFAULT 0,
  remark text,
  balance real DEFAULT 0,
  give_balance real DEFAULT 0,
  integral integer DEFAULT 0,
  times real DEFAULT 0,
  hour integer DEFAULT 0,
  second integer DEFAULT 0,
  start_time text,
  end_time text,
  start integer DEFAULT 0,
  "end" integer DEFAULT 0
);
CREATE INDEX idx_userMember_user ON userMember(user_id, status);
