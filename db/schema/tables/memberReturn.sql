-- Member card refunds.
CREATE TABLE memberReturn (
  id integer PRIMARY KEY AUTOINCREMENT,
  member_id integer DEFAULT 0,
  user_id integer DEFAULT 0,
  balance real DEFAULT 0,
  price real DEFAULT 0,
  is_return integer DEFAULT 0,
  time text,
  remark text,
  type integer DEFAULT 0,
  order_id integer DEFAULT 0
);
CREATE INDEX idx_memberReturn_order ON memberReturn(order_id);
