-- Stock transfers between commodity areas.
CREATE TABLE commodityAllot (
  befor_original_count integer DEFAULT 0,
  befor_later_count integer DEFAULT 0,
  after_original_count integer DEFAULT 0,
  after_later_count integer DEFAULT 0,
  admin_name text,
  commodity_id integer DEFAULT 0,
  name text,
  befor integer DEFAULT 0,
  "after" integer DEFAULT 0,
  number integer DEFAULT 0,
  time text,
  remark text,
  id integer PRIMARY KEY AUTOINCREMENT,
  status integer DEFAULT 0,
  job_id integer DEFAULT 0
);
