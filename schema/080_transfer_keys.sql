/* Keys of rows loaded from another database's payments file: the sender's key of a row of table TBL
   (IDNTF, ADR, LS, FR, ACQUIRING, SMENA, PAYMENTS, COUNTERS) in the sender's department PODR, and the key
   the row has here. A second load of the same file finds its rows here, whatever EXT_ID means on this
   database (the central server's keys). Not replicated. */

CREATE TABLE XFER_KEYS (
  TBL         VARCHAR(31) NOT NULL,
  PODR        VARCHAR(10) NOT NULL,
  SND_KEY     VARCHAR(20) NOT NULL,
  LOC_KEY     VARCHAR(20) NOT NULL,
  CONSTRAINT PK_XFER_KEYS PRIMARY KEY (TBL, PODR, SND_KEY)
);
