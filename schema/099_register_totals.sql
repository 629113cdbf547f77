-- The fiscal register's own shift totals, read at the edges of every database shift a register serves: when
-- the shift begins (opened with the register's shift, or beside a register shift already open, or as the
-- continuation after a collection) and when it ends (before the Z report, after a collection's payout). The
-- difference between a shift's end and its beginning is what the register counted in that shift, which the
-- site check compares with the shift's payments, returns, cash-in and collections. A reading the register did
-- not give is kept with STATE 'unknown' (the Z or the collection went on all the same). Not replicated.
--   OP_ID        the journal's operation the reading belongs to (DEVICE_OPS.ID of the Z or the collection);
--                null for a reading at the beginning of a shift
--   ENDS_SMENA   the shift the reading ends; BEGINS_SMENA the shift it begins
--   STATE        'read' | 'unknown'
--   SOLD, RETURNED             all sale and return receipts of the register's shift
--   SOLD_CARD, RETURNED_CARD   of them, paid by card (null: the register does not tell card from cash)
--   PAID_OUT     cash paid out of the drawer in the register's shift (null: not told)
--   CASH         the cash in the drawer (null: not told)

CREATE SEQUENCE "GEN_REGISTER_TOTALS_ID" START WITH 1000;

CREATE TABLE REGISTER_TOTALS (
  ID           BIGINT NOT NULL,
  OP_ID        BIGINT,
  ENDS_SMENA   VARCHAR(20),
  BEGINS_SMENA VARCHAR(20),
  STATE        VARCHAR(10) NOT NULL,
  SOLD         NUMERIC(18,2),
  SOLD_CARD    NUMERIC(18,2),
  RETURNED     NUMERIC(18,2),
  RETURNED_CARD NUMERIC(18,2),
  PAID_OUT     NUMERIC(18,2),
  CASH         NUMERIC(18,2),
  READ_AT      TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  NOTE         VARCHAR(200),
  CONSTRAINT PK_REGISTER_TOTALS PRIMARY KEY (ID)
);

CREATE INDEX IX_REGISTER_TOTALS_ENDS ON REGISTER_TOTALS (ENDS_SMENA);
CREATE INDEX IX_REGISTER_TOTALS_BEGINS ON REGISTER_TOTALS (BEGINS_SMENA);

-- The register's operations of one shift, read by the site check.
CREATE INDEX IX_DEVICE_OPS_SMENA ON DEVICE_OPS (SMENA_NOM);
