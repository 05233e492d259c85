-- Member level prices of a charge setting (per rule in time-segment mode).
CREATE TABLE chargeMemberLevel (
  id integer PRIMARY KEY AUTOINCREMENT,
  member_level_id integer DEFAULT 0,
  set_id integer DEFAULT 0,
  status integer DEFAULT 0,
  price real DEFAULT 0,
  rule_id integer DEFAULT 0,
  is_del integer DEFAULT 0
);
