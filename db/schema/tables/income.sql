-- Money received per paid bill, split by fee kind.
CREATE TABLE income (
  id integer PRIMARY KEY AUTOINCREMENT,
  time text,
  paySite real DEFAULT 0,
  payComm real DEFAULT 0,
  payServer real DEFAULT 0,
  payAssistant real DEFAULT 0,
  paySuperAssistant real DEFAULT 0,
  payLease real DEFAULT 0,
  order_id integer DEFAULT 0,
  job integer DEFAULT 0
);
CREATE INDEX idx_income_time ON income(time);
CREATE INDEX idx_income_order_id ON income(order_id);
CREATE INDEX idx_income_job ON income(job);
