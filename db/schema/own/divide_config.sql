CREATE INDEX idx_divide_config_item ON divide_config(ItemId, ItemType);
