-- Statement batches the cloud pushed that ran here, by their id: a batch delivered again is
-- answered without running twice. Local only.
CREATE TABLE pushedBatch (
  batch_id text PRIMARY KEY,
  time integer DEFAULT 0
);
