-- Display and light switches of the venue. One row must exist.
CREATE TABLE stadiumSeting (
  id integer PRIMARY KEY AUTOINCREMENT,
  isShowAssistantUser text,
  notShowAssistantUser text,
  superAssistantMessage text,
  out_tip integer DEFAULT 0,
  out_table integer DEFAULT 0,
  power_state integer DEFAULT 0,
  isShowCommodityAll integer DEFAULT 0,
  unsettledAccountList integer DEFAULT 0,
  checkCouponType integer DEFAULT 0,
  memberListDataCover integer DEFAULT 0,
  prepaid_status integer DEFAULT 0
);
INSERT INTO stadiumSeting (id, isShowAssistantUser, notShowAssistantUser, superAssistantMessage, out_tip, out_table, power_state, isShowCommodityAll, unsettledAccountList, checkCouponType, memberListDataCover, prepaid_status) VALUES (1, '', '', '', 0, 0, 0, 0, 0, 0, 0, 0);
