-- The units of each commodity on sale as a closed period ended (`end_time`, the period's last
-- moment), kept the first time the business screen reads that period: the stock is today's count
-- less every movement since, a long read for a day long past, and what a closed period held does
-- not change. A row of `commodity_id` 0 marks the end as kept (a catalogue may hold nothing).
-- Priced at the catalogue's prices when read. Local only.
CREATE TABLE stockOnSaleKept (
  end_time text NOT NULL,
  commodity_id integer NOT NULL,
  units real DEFAULT 0,
  PRIMARY KEY (end_time, commodity_id)
);
