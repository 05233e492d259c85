-- Pay types listed by the checkout.
CREATE TABLE payType (
  id integer PRIMARY KEY,
  name text,
  sort integer DEFAULT 0
);
INSERT INTO payType (id, name, sort) VALUES (1, '微信', 1);
INSERT INTO payType (id, name, sort) VALUES (2, '支付宝', 2);
INSERT INTO payType (id, name, sort) VALUES (3, '现金', 3);
INSERT INTO payType (id, name, sort) VALUES (4, '银联', 4);
INSERT INTO payType (id, name, sort) VALUES (5, '聚合', 5);
INSERT INTO payType (id, name, sort) VALUES (6, '聚合固码', 6);
