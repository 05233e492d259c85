-- Scheduled level changes of assistants.
CREATE TABLE assistantUpgradeLevel (
  id integer PRIMARY KEY AUTOINCREMENT,
  assistant_id integer DEFAULT 0,
  original_level_id integer DEFAULT 0,
  now_level_id integer DEFAULT 0,
  time text,
  add_time text,
  status integer DEFAULT 0
);
