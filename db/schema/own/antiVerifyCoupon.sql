CREATE INDEX idx_avc_timestamp ON antiVerifyCoupon(timestamp);
