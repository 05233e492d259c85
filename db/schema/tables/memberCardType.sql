-- Member card kinds. Ids 1 to 6 are the fixed kinds, row 6 is added by a migration.
CREATE TABLE memberCardType (
  id integer PRIMARY KEY AUTOINCREMENT,
  name text,
  is_del integer DEFAULT 0
);
INSERT INTO memberCardType (id, name, is_del) VALUES (1, '储值卡', 0);
INSERT INTO memberCardType (id, name, is_del) VALUES (2, '次卡', 0);
INSERT INTO memberCardType (id, name, is_del) VALUES (3, '小时卡', 0);
INSERT INTO memberCardType (id, name, is_del) VALUES (4, '期限卡', 0);
INSERT INTO memberCardType (id, name, is_del) VALUES (5, '台费卡', 0);
