-- Member cards bound to an order or a session.
CREATE TABLE memberBindingOrder (
  id integer PRIMARY KEY AUTOINCREMENT,
  member_id integer DEFAULT 0,
  user_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  member_type integer DEFAULT 0,
  order_type integer DEFAULT 0,
  origin_stadium integer DEFAULT 0,
  status integer DEFAULT 0,
  pay_time text,
  is_free integer DEFAULT 0
);
CREATE INDEX idx_mbo_order ON memberBindingOrder(order_id);
CREATE INDEX idx_mbo_member ON memberBindingOrder(member_id);
