-- Shift handovers.
CREATE TABLE jobLogging (
  id integer PRIMARY KEY AUTOINCREMENT,
  balance real DEFAULT 0,
  pay_end_id integer DEFAULT 0,
  pay_start_id integer DEFAULT 0,
  "current" text,
  accept text,
  start_time text,
  end_time text,
  number_as text,
  practical_proceeds real DEFAULT 0,
  discounts_total real DEFAULT 0,
  hand_in_money real DEFAULT 0,
  be_extant_money real DEFAULT 0,
  remark text
);
