-- Reminders set on a running session.
CREATE TABLE billingRegularlyRemind (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_id integer DEFAULT 0,
  type integer DEFAULT 0,
  time text,
  price real DEFAULT 0
);
