-- The one-time start-up repairs that ran here, kept in the file itself so that a lost
-- configuration file does not run them again. Local only.
CREATE TABLE migrationFlag (
  section text NOT NULL,
  key text NOT NULL,
  value integer NOT NULL DEFAULT 0,
  PRIMARY KEY (section, key)
);
