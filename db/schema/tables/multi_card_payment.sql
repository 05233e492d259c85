-- One card's share of a multi-card payment written by the automatic billing group.
CREATE TABLE multi_card_payment (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  billing_record_id INTEGER NOT NULL,
  member_id INTEGER NOT NULL,
  payment_amount DECIMAL(10,2) NOT NULL DEFAULT 0.00,
  discount_applied DECIMAL(10,2) DEFAULT 0.00,
  payment_type VARCHAR(20) NOT NULL,
  payment_time DATETIME DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (billing_record_id) REFERENCES billingRecord(id),
  FOREIGN KEY (member_id) REFERENCES userMember(id)
);
CREATE INDEX idx_mcp_billing ON multi_card_payment(billing_record_id);
