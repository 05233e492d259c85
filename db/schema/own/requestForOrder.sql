-- The last two days' requests, listed and announced.
CREATE INDEX idx_requestForOrder_create_time ON requestForOrder(create_time);
