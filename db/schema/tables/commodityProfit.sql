-- Profit of units taken from a stock batch by a sale or a points exchange.
-- type defaults to 1 because only the row that completes an item writes it.
CREATE TABLE commodityProfit (
  id integer PRIMARY KEY AUTOINCREMENT,
  number integer DEFAULT 0,
  commodity_id integer DEFAULT 0,
  price real DEFAULT 0,
  time text,
  inventory_id integer DEFAULT 0,
  order_id integer DEFAULT 0,
  type integer DEFAULT 1
);
CREATE INDEX idx_cp_order ON commodityProfit(order_id, commodity_id);
CREATE INDEX idx_cp_inventory ON commodityProfit(inventory_id);
CREATE INDEX idx_cp_time ON commodityProfit(time);
