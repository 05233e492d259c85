-- Amounts waived at checkout, per bill and fee kind.
CREATE TABLE erase (
  id integer PRIMARY KEY AUTOINCREMENT,
  time text,
  eraseSite real DEFAULT 0,
  eraseComm real DEFAULT 0,
  eraseServer real DEFAULT 0,
  eraseAssistant real DEFAULT 0,
  eraseSuperAssistant real DEFAULT 0,
  eraseLease real DEFAULT 0,
  order_id integer DEFAULT 0
);
CREATE INDEX idx_erase_time ON erase(time);
CREATE INDEX idx_erase_order_id ON erase(order_id);
