-- Assistant and lease services included in a set meal.
CREATE TABLE setMealServe (
  id integer PRIMARY KEY AUTOINCREMENT,
  set_meal_id integer DEFAULT 0,
  type integer DEFAULT 0,
  name text,
  number integer DEFAULT 0,
  assistant_type_id integer DEFAULT 0
);
