-- Refusals by the cloud so far; a notice refused too often is dropped.
ALTER TABLE wxMessagePush ADD attempts integer DEFAULT 0;
