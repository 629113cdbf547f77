/* The accounting export reads the payments of one export by its number (EXP_UID for cash documents and
   cash receipt orders, EXP_UID1 for payment orders) right after marking them. */

CREATE INDEX IX_PAYMENTS_EXP_UID ON PAYMENTS (EXP_UID);
CREATE INDEX IX_PAYMENTS_EXP_UID1 ON PAYMENTS (EXP_UID1);
