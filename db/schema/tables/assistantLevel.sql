-- Assistant and lease levels: charge setting and venue commission.
CREATE TABLE assistantLevel (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  type integer DEFAULT 0,
  charge_id integer DEFAULT 0,
  single_assistant_price real DEFAULT 0,
  award_type integer DEFAULT 0,
  award_value real DEFAULT 0,
  award_total real DEFAULT 0,
  super_award_type integer DEFAULT 0,
  super_award_value real DEFAULT 0,
  super_award_total real DEFAULT 0,
  is_del integer DEFAULT 0
);
