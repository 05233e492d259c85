-- Commodities on sale, with prices, stock total and area.
CREATE TABLE commodity (
  id integer PRIMARY KEY AUTOINCREMENT,
  specification_id text,
  name text,
  price real DEFAULT 0,
  repertory integer DEFAULT 0,
  detail text,
  type integer DEFAULT 0,
  units integer DEFAULT 0,
  is_del integer DEFAULT 0,
  allow_mumber_card_pay integer DEFAULT 0,
  is_allow_discount integer DEFAULT 0,
  exchange_integral integer DEFAULT 0,
  member_price real DEFAULT 0,
  interior_price real DEFAULT 0,
  head_pic text,
  barcode text,
  area_id integer DEFAULT 0,
  sort integer DEFAULT 0,
  award_type integer DEFAULT 0,
  award_value real DEFAULT 0,
  ossPath text,
  name_pinyin text,
  default_attr_id text,
  update_time text
);
CREATE INDEX idx_commodity_name ON commodity(name);
