-- Notices from remote terminals and table events.
CREATE TABLE message (
  id integer PRIMARY KEY AUTOINCREMENT,
  event text,
  eventType integer DEFAULT 0,
  poolNumber text,
  commodity text,
  isRead integer DEFAULT 0,
  time text,
  type integer DEFAULT 0,
  redundancy1 text,
  redundancy2 text,
  pop integer DEFAULT 0
);
CREATE INDEX idx_message_isRead ON message(isRead);
