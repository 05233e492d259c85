-- Wrong-password counts of accounts and members' cards that exist, kept so that a restart does
-- not start a guesser again from free guesses: a count is written on each refusal, lock and
-- right password, read back at start and deleted once its last refusal is an hour old with no
-- lock running. Names anyone can make up (unknown accounts, terminal ids) stay in memory.
-- Times in milliseconds since the epoch; locked_until 0: nothing running. Local only.
CREATE TABLE passwordRefusal (
  name text PRIMARY KEY,
  refusals integer DEFAULT 0,
  locked_until integer DEFAULT 0,
  account_locked integer DEFAULT 0,
  last_refusal integer DEFAULT 0
);
CREATE INDEX idx_passwordRefusal_last ON passwordRefusal(last_refusal);
