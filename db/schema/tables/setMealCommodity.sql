-- Commodities included in a set meal.
CREATE TABLE setMealCommodity (
  id integer PRIMARY KEY AUTOINCREMENT,
  set_meal_id integer DEFAULT 0,
  commodity_id integer DEFAULT 0,
  number integer DEFAULT 0,
  commodity_name text,
  unit_price real DEFAULT 0,
  area_id integer DEFAULT 0
);
