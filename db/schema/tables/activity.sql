-- Prize-draw activities: date range, who may take part, daily and total win counters.
CREATE TABLE activity (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  startTime text,
  endTime text,
  "range" integer DEFAULT 0,
  raffleStart text,
  raffleEnd text,
  "explain" text,
  checkPerson text,
  foundDate text,
  isOnline integer DEFAULT 0,
  alreadyPrizeAmount integer DEFAULT 0,
  todayPrizeAmount integer DEFAULT 0,
  todayDate text
);
