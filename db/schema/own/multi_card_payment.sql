CREATE INDEX idx_mcp_billing ON multi_card_payment(billing_record_id);
