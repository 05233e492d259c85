CREATE INDEX idx_mccs_canceltime ON memberCardCancelStatement(canceltime);
