-- Ticket kinds. 1000 is Meituan and 1001 is Douyin.
CREATE TABLE thirdPartyTicket (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  is_record_cost integer DEFAULT 0,
  type integer DEFAULT 0
);
