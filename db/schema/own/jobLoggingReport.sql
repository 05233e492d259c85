-- The figures of each handover as they were handed over, for its reprint; kept on this PC.
CREATE TABLE jobLoggingReport (
  job_id integer PRIMARY KEY,
  report text
);
