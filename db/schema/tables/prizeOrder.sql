-- Prizes won.
CREATE TABLE prizeOrder (
  id integer PRIMARY KEY AUTOINCREMENT,
  datetime text,
  username text,
  prizename text,
  prizeID integer DEFAULT 0,
  activityID integer DEFAULT 0
);
