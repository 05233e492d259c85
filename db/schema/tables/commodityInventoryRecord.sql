-- Stock movements: stock-in batches, stock-out and transfer rows, with units left per batch.
CREATE TABLE commodityInventoryRecord (
  repertory integer DEFAULT 0,
  total_repertory integer DEFAULT 0,
  admin_name text,
  number integer DEFAULT 0,
  time text,
  commodity_name text,
  commodity_id integer DEFAULT 0,
  cost_price real DEFAULT 0,
  surplus integer DEFAULT 0,
  area_id integer DEFAULT 0,
  id integer PRIMARY KEY AUTOINCREMENT,
  allot integer DEFAULT 0,
  record_id integer DEFAULT 0,
  remark text,
  job_id integer DEFAULT 0
);
CREATE INDEX idx_cir_stock ON commodityInventoryRecord(commodity_id, area_id, surplus);
CREATE INDEX idx_cir_time ON commodityInventoryRecord(time);
CREATE INDEX idx_cir_job_id ON commodityInventoryRecord(job_id);
CREATE INDEX idx_cir_record ON commodityInventoryRecord(record_id);
