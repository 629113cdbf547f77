-- Journal of card operations on the pinpad (purchase and cancellation). The intent is committed before
-- the pinpad is asked, the outcome right after it answers, each in a transaction of its own, so an
-- approved purchase is known even when the visit it paid for is rolled back or the program stops
-- before the visit is committed. Not replicated.
--   KIND   'purchase' | 'cancel'
--   STATE  'intent' (asked, no answer recorded) | 'approved' | 'failed' | 'settled' (an approved purchase
--          without its ACQUIRING row that was dealt with afterwards)
--   REF_ID cancellation: ACQUIRING.ID of the purchase being cancelled
--   ACQ_ID the ACQUIRING row the operation wrote

CREATE SEQUENCE "GEN_CARD_OPS_ID" START WITH 1000;

CREATE TABLE CARD_OPS (
  ID          BIGINT NOT NULL,
  KIND        VARCHAR(10) NOT NULL,
  STATE       VARCHAR(10) NOT NULL,
  AMOUNT      NUMERIC(18,2),
  RRN         VARCHAR(50),
  AUTHCODE    VARCHAR(50),
  REF_ID      BIGINT,
  ACQ_ID      BIGINT,
  RES_CODE    INTEGER,
  PODR        VARCHAR(10),
  OPER_NOM    VARCHAR(20),
  STARTED     TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  FINISHED    TIMESTAMP,
  NOTE        VARCHAR(200),
  CONSTRAINT PK_CARD_OPS PRIMARY KEY (ID)
);

CREATE INDEX IX_CARD_OPS_REF_ID ON CARD_OPS (REF_ID);
CREATE INDEX IX_CARD_OPS_KIND_STATE ON CARD_OPS (KIND, STATE);
