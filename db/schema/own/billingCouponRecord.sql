CREATE INDEX idx_bcr_coupon ON billingCouponRecord(coupon_id);
CREATE INDEX idx_bcr_job_id ON billingCouponRecord(job_id);
