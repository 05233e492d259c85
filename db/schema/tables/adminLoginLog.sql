-- One row per login or logout of an account.
CREATE TABLE adminLoginLog (
  id integer PRIMARY KEY AUTOINCREMENT,
  role_name text,
  name text,
  tel text,
  status integer DEFAULT 0,
  time text,
  role_id integer DEFAULT 0,
  admin_id integer DEFAULT 0
);
