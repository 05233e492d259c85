-- Staff credited with commissions.
CREATE TABLE worker (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  tel text,
  divideType text,
  is_admin integer DEFAULT 0,
  is_del integer DEFAULT 0
);
