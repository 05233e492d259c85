-- Assistant foremen who receive booking notices.
CREATE TABLE assistantheads (
  id integer PRIMARY KEY AUTOINCREMENT,
  assistantheadid text,
  name text,
  tel text,
  openid text,
  head_pic text,
  time text,
  ossPath text
);
