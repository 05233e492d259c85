-- Whole-bill discounts by date or weekday.
CREATE TABLE entireDiscount (
  id integer PRIMARY KEY AUTOINCREMENT,
  type integer DEFAULT 0,
  time text,
  discount real DEFAULT 0,
  is_auto integer DEFAULT 0,
  next_day integer DEFAULT 0
);
