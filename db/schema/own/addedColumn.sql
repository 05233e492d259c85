-- The columns a start's schema step added to a table the file already held, kept until the
-- start-up repair that fills them for the rows written before has run. A repair fills only
-- these: a column the file had before holds the venue's values (or an earlier run's), whatever
-- the configuration file says. Local only.
CREATE TABLE addedColumn (
  tableName text NOT NULL,
  columnName text NOT NULL,
  PRIMARY KEY (tableName, columnName)
);
