/* Descending indexes on the keys of the tables the table browser lists. The browser reads a list a
   screen at a time in key order; Ctrl+End, scrolling up and opening at a remembered row read the rows
   before a key backwards. An ascending primary key cannot be walked backwards, so without these the
   engine reads and sorts the whole table with its joins (seconds on a million accounts) to show the last
   screen. */

CREATE DESCENDING INDEX IX_IDNTF_DESC ON IDNTF (CLNT_ID);
CREATE DESCENDING INDEX IX_ADR_DESC ON ADR (ADR_ID);
CREATE DESCENDING INDEX IX_LS_DESC ON LS (LS_ID);
CREATE DESCENDING INDEX IX_TERR_DESC ON TERR (TERR_ID);
CREATE DESCENDING INDEX IX_PMNT_TMP_DESC ON PMNT_TMP (ID);
CREATE DESCENDING INDEX IX_FLDNM_DESC ON FLDNM (KOD_SRV);
CREATE DESCENDING INDEX IX_RS_DESC ON RS (RS_ID);
CREATE DESCENDING INDEX IX_RSI_DESC ON RSI (RSI_ID);
CREATE DESCENDING INDEX IX_RS_EXP_DESC ON RS_EXP (RS_EXP_ID);
CREATE DESCENDING INDEX IX_EML_DESC ON EML (EML_ID);
