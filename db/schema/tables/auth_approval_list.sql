-- Approval requests raised for orders and their review result.
CREATE TABLE auth_approval_list (
  approval_id text PRIMARY KEY,
  assistant_id integer DEFAULT 0,
  approval_time integer DEFAULT 0,
  order_id text,
  billing_record_id integer DEFAULT 0,
  approval_role_id integer DEFAULT 0,
  approval_role_name text,
  type integer DEFAULT 0,
  approval_reason text,
  review_time text,
  state integer DEFAULT 0,
  auth_type integer DEFAULT 0,
  auth_code text,
  review_role_id integer DEFAULT 0,
  review_role_name text,
  implement_time integer DEFAULT 0,
  review_reason text
);
