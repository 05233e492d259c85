-- Member level prices of a set meal.
CREATE TABLE setMealMemberLevel (
  id integer PRIMARY KEY AUTOINCREMENT,
  member_level_id integer DEFAULT 0,
  set_meal_id integer DEFAULT 0,
  status integer DEFAULT 0,
  price real DEFAULT 0
);
