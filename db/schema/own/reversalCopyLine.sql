-- The open lines of a reversal's copy of a counter sale (the unpaid order a reversal opens with the
-- goods it took back): they hold no units, as the goods came back to the stock with the reversal.
-- A customer's terminal's goods order that holds nothing has its lines here too from the start.
-- A line leaves the table once it holds its units again (before it is paid, changed or given
-- back). Local only.
CREATE TABLE reversalCopyLine (
  line_id integer PRIMARY KEY,
  order_id integer DEFAULT 0
);
CREATE INDEX idx_reversalCopyLine_order ON reversalCopyLine(order_id);
