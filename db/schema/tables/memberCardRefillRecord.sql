-- Member card sales and refills.
CREATE TABLE memberCardRefillRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  balance real DEFAULT 0,
  user_id integer DEFAULT 0,
  member_id integer DEFAULT 0,
  top_up real DEFAULT 0,
  give real DEFAULT 0,
  type integer DEFAULT 0,
  time text,
  admin text,
  order_id integer DEFAULT 0
);
CREATE INDEX idx_mcrr_member ON memberCardRefillRecord(member_id);
CREATE INDEX idx_mcrr_order ON memberCardRefillRecord(order_id);
CREATE INDEX idx_mcrr_time ON memberCardRefillRecord(time);
