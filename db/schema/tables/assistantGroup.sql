-- Assistant groups and their leader.
CREATE TABLE assistantGroup (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  worker_id integer DEFAULT 0,
  is_del integer DEFAULT 0,
  tel text,
  openid text
);
