-- Ended sessions whose table light blinks, one row per session.
CREATE TABLE billingRecordFlash (
  billing_id integer DEFAULT 0,
  type integer DEFAULT 0,
  number integer DEFAULT 0
);
