-- One card's share of a multi-card payment written by the automatic billing group. Declared with
-- the column types the row sets know: amounts real (DECIMAL(10,2) elsewhere), the payment type and
-- time text (VARCHAR(20), DATETIME).
CREATE TABLE multi_card_payment (
  id integer PRIMARY KEY AUTOINCREMENT,
  billing_record_id integer NOT NULL,
  member_id integer NOT NULL,
  payment_amount real NOT NULL DEFAULT 0.00,
  discount_applied real DEFAULT 0.00,
  payment_type text NOT NULL,
  payment_time text DEFAULT CURRENT_TIMESTAMP,
  FOREIGN KEY (billing_record_id) REFERENCES billingRecord(id),
  FOREIGN KEY (member_id) REFERENCES userMember(id)
);
