CREATE INDEX idx_orders_type_pay_time ON orders(type, pay_time);
-- The order screens: unpaid orders newest first, a customer's orders, free orders of a span.
CREATE INDEX idx_orders_status_update ON orders(status, update_time);
CREATE INDEX idx_orders_user ON orders(user_id);
CREATE INDEX idx_orders_free ON orders(is_free, pay_time);
CREATE INDEX idx_orders_member ON orders(member_id, status);
-- A request bringing its own trade number finds the order it already produced.
CREATE INDEX idx_orders_trade_no ON orders(trade_no);
