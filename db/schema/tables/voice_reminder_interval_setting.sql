-- Intervals of the spoken request reminder.
CREATE TABLE voice_reminder_interval_setting (
  id integer PRIMARY KEY AUTOINCREMENT,
  default_interval integer DEFAULT 0,
  default_type integer DEFAULT 0,
  custom_interval integer DEFAULT 0,
  custom_type integer DEFAULT 0,
  is_select integer DEFAULT 0
);
