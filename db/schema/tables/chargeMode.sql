-- Charge modes 1 to 5 as listed by the charge setting screens.
CREATE TABLE chargeMode (
  id integer PRIMARY KEY,
  name text
);
INSERT INTO chargeMode (id, name) VALUES (1, '按小时计费');
INSERT INTO chargeMode (id, name) VALUES (2, '按包段计费');
INSERT INTO chargeMode (id, name) VALUES (3, '');
INSERT INTO chargeMode (id, name) VALUES (4, '分时段计费');
INSERT INTO chargeMode (id, name) VALUES (5, '按次计费');
