-- Whether an hours card may pay for commodities.
CREATE TABLE hour_card_config (
  card_id integer DEFAULT 0,
  can_pay_commodity integer DEFAULT 0
);
