-- What a reversal took back of each paid assistant record of its bills (the record loses its paid
-- mark): the record as it was paid (`line_id` its id; its `pay_time` and `job_id` the day and shift
-- it was paid, which keep it), dated at the reversal (`time`) and in its shift (`job`, 0 until the
-- next handover). Local only.
CREATE TABLE assistantReversal (
  id integer PRIMARY KEY AUTOINCREMENT,
  line_id integer DEFAULT 0,
  billing_record_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  merge_id integer DEFAULT 0,
  orders_id text,
  group_id integer DEFAULT 0,
  assistant_user_id integer DEFAULT 0,
  assistant_user_name text,
  assistant_level_id integer DEFAULT 0,
  assistant_level_name text,
  coach_id integer DEFAULT 0,
  type integer DEFAULT 0,
  status integer DEFAULT 0,
  number integer DEFAULT 0,
  set_meal_in_out integer DEFAULT 0,
  charge_id integer DEFAULT 0,
  setting_id integer DEFAULT 0,
  start_time text,
  end_time text,
  timer text,
  add_time text,
  stop_billing_second integer DEFAULT 0,
  billing_second integer DEFAULT 0,
  way integer DEFAULT 0,
  way_second integer DEFAULT 0,
  way_type integer DEFAULT 0,
  award_type integer DEFAULT 0,
  award_value real DEFAULT 0,
  award_total real DEFAULT 0,
  assistant_money real DEFAULT 0,
  assistant_origin_money real DEFAULT 0,
  origin_billing_price real DEFAULT 0,
  assistant_pirce real DEFAULT 0,
  stadium_price real DEFAULT 0,
  single_assistant_price real DEFAULT 0,
  stadium_assistant_price real DEFAULT 0,
  pay_time text,
  payTime integer DEFAULT 0,
  job_id integer DEFAULT 0,
  user_id integer DEFAULT 0,
  member_id integer DEFAULT 0,
  user_cloud_id integer DEFAULT 0,
  user_member_cloud_id integer DEFAULT 0,
  origin_stadium integer DEFAULT 0,
  time text,
  job integer DEFAULT 0
);
CREATE INDEX idx_assistantReversal_time ON assistantReversal(time);
CREATE INDEX idx_assistantReversal_pay_time ON assistantReversal(pay_time);
CREATE INDEX idx_assistantReversal_job ON assistantReversal(job);
CREATE INDEX idx_assistantReversal_job_id ON assistantReversal(job_id);
