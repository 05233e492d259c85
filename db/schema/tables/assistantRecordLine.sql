-- Assistants removed from a running session.
CREATE TABLE assistantRecordLine (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_record_id integer DEFAULT 0,
  pool_id integer DEFAULT 0,
  admin_name text,
  admin_id integer DEFAULT 0,
  time text,
  record_id integer DEFAULT 0,
  assistant_user_id integer DEFAULT 0,
  assistant_user_name text,
  order_id integer DEFAULT 0
);
CREATE INDEX idx_arl_billing ON assistantRecordLine(billing_record_id);
