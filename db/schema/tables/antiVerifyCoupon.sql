-- Platform voucher verifications (Meituan, Douyin) and whether each still stands.
CREATE TABLE antiVerifyCoupon (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_id integer DEFAULT 0,
  billingCouponRecordId integer DEFAULT 0,
  couponId integer DEFAULT 0,
  pooltableId integer DEFAULT 0,
  ticket_id integer DEFAULT 0,
  receipt_code text,
  deal_id text,
  timestamp text,
  isAntiVerify integer DEFAULT 0
);
CREATE INDEX idx_avc_bcr ON antiVerifyCoupon(billingCouponRecordId);
CREATE INDEX idx_avc_billing ON antiVerifyCoupon(billing_id);
