-- Set meals: table time with commodities and services.
CREATE TABLE setMeal (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  price real DEFAULT 0,
  second integer DEFAULT 0,
  poolTable_type_id text,
  time_limit_use integer DEFAULT 0,
  week text,
  time_section_start text,
  time_section_end text,
  allow_mumber_card_pay integer DEFAULT 0,
  member_card_discount integer DEFAULT 0,
  is_del integer DEFAULT 0
);
