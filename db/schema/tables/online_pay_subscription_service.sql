-- Services of the online payment account and their approval state.
CREATE TABLE online_pay_subscription_service (
  account_id text,
  service text,
  status integer DEFAULT 0,
  primary_id text
);
