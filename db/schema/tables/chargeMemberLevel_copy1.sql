-- Snapshots of chargeMemberLevel rows, one set per charge setting snapshot.
-- Keep the columns in step with chargeMemberLevel: copies are built by column name.
CREATE TABLE chargeMemberLevel_copy1 (
  setting_ids integer PRIMARY KEY AUTOINCREMENT,
  id integer DEFAULT 0,
  member_level_id integer DEFAULT 0,
  set_id integer DEFAULT 0,
  status integer DEFAULT 0,
  price real DEFAULT 0,
  rule_id integer DEFAULT 0,
  is_del integer DEFAULT 0,
  setting_id integer DEFAULT 0
);
