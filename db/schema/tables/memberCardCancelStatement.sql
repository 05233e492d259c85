-- Statement lines of cancelled member cards.
CREATE TABLE memberCardCancelStatement (
  id integer PRIMARY KEY AUTOINCREMENT,
  card_id integer DEFAULT 0,
  username text,
  usertelphone text,
  card_type text,
  card_level text,
  card_name text,
  cancelmoney real DEFAULT 0,
  returnmoney real DEFAULT 0,
  startcardtime text,
  startcarduser text,
  canceltime text,
  canceluser text
);
