-- Tables of the venue and their controller channel.
CREATE TABLE poolTable (
  id integer PRIMARY KEY AUTOINCREMENT,
  number integer DEFAULT 0,
  pool_table_type_id integer DEFAULT 0,
  status integer DEFAULT 1,
  use_type integer DEFAULT 0,
  remark text,
  comChannel integer DEFAULT 0,
  comNumber integer DEFAULT 0,
  equipmentId text,
  fee_time text,
  is_free integer DEFAULT 0,
  is_virtual integer DEFAULT 0,
  is_temporary_open integer DEFAULT 0,
  is_rechargeable_open integer DEFAULT 0,
  is_scan_QR_codes integer DEFAULT 0,
  master_hand_show_id text,
  alias text,
  is_alias integer DEFAULT 0,
  discount real DEFAULT 0,
  is_discount integer DEFAULT 0,
  weight integer DEFAULT 0,
  light_type integer DEFAULT 0,
  temporary_light_switch text,
  sn text
);
CREATE INDEX idx_poolTable_type_number ON poolTable(pool_table_type_id, number);
CREATE INDEX idx_poolTable_light ON poolTable(comChannel, comNumber);
CREATE INDEX idx_poolTable_equipment ON poolTable(equipmentId);
CREATE INDEX idx_poolTable_use_type ON poolTable(use_type);
