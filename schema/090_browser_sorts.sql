/* The table browser's accounts list sorted by the amount: the index on the amount and then the key gives
   the list's own order (NULL amounts first), so each screen is read along it instead of sorting the
   million accounts first. */

CREATE INDEX IX_LS_SUM_USL ON LS (SUM_USL, LS_ID);
