-- WeChat notices waiting to be sent.
CREATE TABLE wxMessagePush (
  id integer PRIMARY KEY AUTOINCREMENT,
  message text,
  type integer DEFAULT 0
);
