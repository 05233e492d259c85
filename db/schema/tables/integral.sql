-- Points earning and exchange rates. One row is used.
CREATE TABLE integral (
  id integer PRIMARY KEY AUTOINCREMENT,
  top_up integer DEFAULT 0,
  table_billing integer DEFAULT 0,
  commodity integer DEFAULT 0,
  serve integer DEFAULT 0,
  play_with integer DEFAULT 0,
  rent_out integer DEFAULT 0,
  exchange integer DEFAULT 0
);
INSERT INTO integral (id, top_up, table_billing, commodity, serve, play_with, rent_out, exchange) VALUES (1, 0, 0, 0, 0, 0, 0, 0);
