-- The key of the sync queue's run of ids (table `sql`): the cloud counts the ids it ran under
-- this key. Kept in the same file as the ids, so that a new key and the ids starting again are
-- one transaction. One row (id 1). Local only.
CREATE TABLE syncQueueKey (
  id integer PRIMARY KEY,
  queue_key text NOT NULL
);
