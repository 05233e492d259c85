-- Date and weekday discounts read by the billing engine.
CREATE TABLE entire_discount (
  id integer PRIMARY KEY AUTOINCREMENT,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  date text,
  week text,
  discount real DEFAULT 0,
  next_day integer DEFAULT 0
);
