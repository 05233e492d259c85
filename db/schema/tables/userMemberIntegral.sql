-- Points journal of member cards.
CREATE TABLE userMemberIntegral (
  id integer PRIMARY KEY AUTOINCREMENT,
  member_id integer DEFAULT 0,
  integral integer DEFAULT 0,
  type integer DEFAULT 0,
  order_id integer DEFAULT 0,
  time text
);
CREATE INDEX idx_umi_member ON userMemberIntegral(member_id);
CREATE INDEX idx_umi_order ON userMemberIntegral(order_id);
CREATE INDEX idx_umi_time ON userMemberIntegral(time);
