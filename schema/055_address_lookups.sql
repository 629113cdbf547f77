/* Indexes of the street code lookup.  A street is looked for by name and type among the streets of one
   locality (KL_STRT.CODE starting with the locality's first 11 digits), a locality by name and type
   within a region (OKATO2.CODE starting with the region's digits).  Common names (Центральная, Садовая)
   occur in thousands of localities and a big city has thousands of streets, so neither the name nor the
   code alone is selective: the compound keys lead with name and type and end with the code, whose
   prefix bounds the range. */

CREATE INDEX IX_KL_STRT_NAME ON KL_STRT (NAME, SOCR, CODE);
CREATE INDEX IX_OKATO2_NAME ON OKATO2 (NAME, SOCR, CODE);
