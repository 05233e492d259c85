-- Key and value settings read by the engine.
CREATE TABLE system_config (
  config_key text,
  config_value text,
  status integer DEFAULT 0
);
