-- Weekday and holiday prices of a time-segment rule per member level.
CREATE TABLE festivalList (
  ruleId integer DEFAULT 0,
  cardtype integer DEFAULT 0,
  Monday real DEFAULT 0,
  Tuesday real DEFAULT 0,
  Wednesday real DEFAULT 0,
  Thursday real DEFAULT 0,
  Friday real DEFAULT 0,
  Saturday real DEFAULT 0,
  Sunday real DEFAULT 0,
  festival1 real DEFAULT 0,
  festival2 real DEFAULT 0,
  festival3 real DEFAULT 0,
  date text,
  festivalType integer DEFAULT 0
);
