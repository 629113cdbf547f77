-- Journal of the operations a device of the workstation carries out that move money or close a period:
-- on the fiscal register the sale and return receipts, cash-in, collection, X and Z reports, shift
-- opening and correction receipts; on the pinpad the purchases and cancellations. The intent is committed
-- before the device is asked; the outcome is written in the transaction of the database change it belongs
-- to (the payment deleted, the shift split or closed), so both are committed or neither. An intent left
-- without an outcome (the program stopped, the database was lost) is reconciled against the device at the
-- next start, at shift close and before the operation is tried again. Not replicated.
--   DEVICE      'fiscal' | 'card'
--   KIND        fiscal: 'sale', 'return', 'refund' (a payment cancelled), 'cash_in', 'collection',
--               'x_report', 'z_report', 'shift_open', 'correction'; card: 'purchase', 'cancel'
--   STATE       'intent' (asked, no outcome recorded) | 'done' | 'not_done' | 'unknown' (the device did
--               not answer after the point of no return) | 'settled' (dealt with afterwards, see NOTE)
--   REF, REF2   what the operation belongs to: payment UID and its commission row's UID, the shift
--               number; card cancellation: ACQUIRING.ID of the purchase
--   NUM_BEFORE  the device's receipt number before, NUM_AFTER after
--   CASH_BEFORE the device's cash register before (collection)
--   DEV_REF     card: the RRN; DEV_AUTH card: the authorisation code; ACQ_ID the ACQUIRING row written

CREATE SEQUENCE "GEN_DEVICE_OPS_ID" START WITH 1000;

CREATE TABLE DEVICE_OPS (
  ID          BIGINT NOT NULL,
  DEVICE      VARCHAR(10) NOT NULL,
  KIND        VARCHAR(20) NOT NULL,
  STATE       VARCHAR(10) NOT NULL,
  AMOUNT      NUMERIC(18,2),
  SMENA_NOM   VARCHAR(20),
  REF         VARCHAR(50),
  REF2        VARCHAR(50),
  NUM_BEFORE  INTEGER,
  NUM_AFTER   INTEGER,
  CASH_BEFORE NUMERIC(18,2),
  DEV_REF     VARCHAR(50),
  DEV_AUTH    VARCHAR(50),
  ACQ_ID      BIGINT,
  RES_CODE    INTEGER,
  PODR        VARCHAR(10),
  OPER_NOM    VARCHAR(20),
  STARTED     TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  FINISHED    TIMESTAMP,
  NOTE        VARCHAR(200),
  CONSTRAINT PK_DEVICE_OPS PRIMARY KEY (ID)
);

CREATE INDEX IX_DEVICE_OPS_STATE ON DEVICE_OPS (DEVICE, STATE);
CREATE INDEX IX_DEVICE_OPS_REF ON DEVICE_OPS (REF);

-- The card operation journal lives here from now on: its rows move over, CARD_OPS stays as their view.
INSERT INTO DEVICE_OPS (ID, DEVICE, KIND, STATE, AMOUNT, REF, DEV_REF, DEV_AUTH, ACQ_ID, RES_CODE, PODR, OPER_NOM,
                        STARTED, FINISHED, NOTE)
  SELECT ID, 'card', KIND,
         CASE STATE WHEN 'approved' THEN 'done' WHEN 'failed' THEN 'not_done' ELSE STATE END,
         AMOUNT, CAST(REF_ID AS VARCHAR(50)), RRN, AUTHCODE, ACQ_ID, RES_CODE, PODR, OPER_NOM, STARTED, FINISHED, NOTE
  FROM CARD_OPS;

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE top BIGINT;
  DECLARE gen BIGINT;
BEGIN
  SELECT COALESCE(MAX(ID), 0) FROM DEVICE_OPS INTO :top;
  gen = GEN_ID("GEN_DEVICE_OPS_ID", 0);
  IF (top > gen) THEN
    gen = GEN_ID("GEN_DEVICE_OPS_ID", top - gen);
END^
SET TERM ; ^

DROP TABLE CARD_OPS;
DROP SEQUENCE "GEN_CARD_OPS_ID";

CREATE VIEW CARD_OPS (ID, KIND, STATE, AMOUNT, RRN, AUTHCODE, REF_ID, ACQ_ID, RES_CODE, PODR, OPER_NOM, STARTED,
                      FINISHED, NOTE) AS
  SELECT ID, KIND,
         CASE STATE WHEN 'done' THEN 'approved' WHEN 'not_done' THEN 'failed' ELSE STATE END,
         AMOUNT, DEV_REF, DEV_AUTH, CASE WHEN KIND = 'cancel' THEN CAST(REF AS BIGINT) END, ACQ_ID, RES_CODE, PODR,
         OPER_NOM, STARTED, FINISHED, NOTE
  FROM DEVICE_OPS WHERE DEVICE = 'card';
