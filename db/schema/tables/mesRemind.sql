-- Spoken reminders set by staff (once or daily).
CREATE TABLE mesRemind (
  id integer PRIMARY KEY AUTOINCREMENT,
  remindType integer DEFAULT 0,
  remindTime text,
  remindText text,
  dateTime text,
  status integer DEFAULT 0
);
