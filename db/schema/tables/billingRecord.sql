-- Table sessions: from opening to checkout, with times, fees, discounts and payment state.
CREATE TABLE billingRecord (
  id integer PRIMARY KEY AUTOINCREMENT,
  type integer DEFAULT 0,
  number integer DEFAULT 0,
  poolNumber integer DEFAULT 0,
  order_id integer DEFAULT 0,
  merge_id integer DEFAULT 0,
  exchange_id integer DEFAULT 0,
  interior_id integer DEFAULT 0,
  job_id integer DEFAULT 0,
  source integer DEFAULT 0,
  charge_id integer DEFAULT 0,
  setting_id integer DEFAULT 0,
  is_quota integer DEFAULT 0,
  quota_pirce real DEFAULT 0,
  start text,
  startTime integer DEFAULT 0,
  timer text,
  "end" text,
  endTime integer DEFAULT 0,
  stop_billing_second integer DEFAULT 0,
  billing_second integer DEFAULT 0,
  billing_time text,
  serve_second integer DEFAULT 0,
  way integer DEFAULT 0,
  way_second integer DEFAULT 0,
  way_type integer DEFAULT 0,
  total_way_second integer DEFAULT 0,
  user_id integer DEFAULT 0,
  member_id integer DEFAULT 0,
  member_type integer DEFAULT 0,
  user_cloud_id integer DEFAULT 0,
  user_member_cloud_id integer DEFAULT 0,
  origin_stadium integer DEFAULT 0,
  member_time integer DEFAULT 0,
  set_meal_second integer DEFAULT 0,
  set_meal_in_out integer DEFAULT 0,
  price real DEFAULT 0,
  site_use_fee real DEFAULT 0,
  original_price real DEFAULT 0,
  origin_billing_price real DEFAULT 0,
  serve_price real DEFAULT 0,
  origin_serve_price real DEFAULT 0,
  comm real DEFAULT 0,
  origin_comm real DEFAULT 0,
  buy_fee real DEFAULT 0,
  origin_buy_fee real DEFAULT 0,
  discount real DEFAULT 0,
  auto_entire_id integer DEFAULT 0,
  already_pay_price real DEFAULT 0,
  erase_price real DEFAULT 0,
  round_amount real DEFAULT 0,
  is_pay integer DEFAULT 0,
  pay_time text,
  payTime integer DEFAULT 0,
  is_charging integer DEFAULT 0,
  start_admin_id text,
  end_admin_id text,
  message text,
  remark text,
  overtime_billing text,
  payment_status text,
  payment_time text,
  remaining_payment real DEFAULT 0,
  card_deductible real DEFAULT 0,
  is_calculated integer DEFAULT 0,
  cancelled_reason text,
  cancelled_time text
);
CREATE INDEX idx_billingRecord_number_type ON billingRecord(number, type);
CREATE INDEX idx_billingRecord_type_charging ON billingRecord(type, is_charging);
CREATE INDEX idx_billingRecord_order_id ON billingRecord(order_id);
CREATE INDEX idx_billingRecord_merge_id ON billingRecord(merge_id);
CREATE INDEX idx_billingRecord_exchange_id ON billingRecord(exchange_id);
-- A move chain is walked by the record it left, among the moves that carried time over.
CREATE INDEX idx_billingRecord_exchange_type_charging ON billingRecord(exchange_id, type, is_charging);
CREATE INDEX idx_billingRecord_pay_time ON billingRecord(pay_time);
CREATE INDEX idx_billingRecord_start ON billingRecord(start);
CREATE INDEX idx_billingRecord_number_start ON billingRecord(number, start);
CREATE INDEX idx_billingRecord_job_id ON billingRecord(job_id);
CREATE INDEX idx_billingRecord_type_end ON billingRecord(type, "end");
-- The sessions that ended in a period (the service charge of the overview).
CREATE INDEX idx_billingRecord_end ON billingRecord("end");
CREATE INDEX idx_billingRecord_member ON billingRecord(member_id);
