-- Prizes of the prize-draw activities.
CREATE TABLE prize (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  img text,
  amount integer DEFAULT 0,
  probability integer DEFAULT 0,
  activityID integer DEFAULT 0,
  prizeType integer DEFAULT 0,
  integral integer DEFAULT 0,
  prizeID integer DEFAULT 0,
  commodityAmount integer DEFAULT 0,
  alreadyPrizeAmount integer DEFAULT 0
);
