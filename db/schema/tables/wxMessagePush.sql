-- WeChat notices waiting to be sent.
CREATE TABLE wxMessagePush (
  id integer PRIMARY KEY AUTOINCREMENT,
  message text,
  type integer DEFAULT 0
);
-- Refusals by the cloud so far; a notice refused too often is dropped.
ALTER TABLE wxMessagePush ADD attempts integer DEFAULT 0;
