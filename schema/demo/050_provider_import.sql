/* The import rule of the Водоканал (110): its account file is delimited text in code page 1251, ";"
   between the fields, named "voda_*.txt" in the work folder's imp; the fields are the account number,
   the owner, the address as one text, the amount due and the cold water meter (CNTR1 "Хол. вода|2": two
   decimals). scripts/run.sh puts the sample file schema/demo/imp/voda_012025.txt into demo/imp when it
   makes the demo work folder; "Импорт данных" loads it. */

INSERT INTO RSI (RSI_ID, RSI_NM, RSI_FMT, RSI_FN, RSI_FLD, RSI_PRM)
VALUES (2, 'Водоканал: лицевые счета (текст)', 'tw;', 'voda_*.txt',
        '1,2,0,'''','''','''',3,'''',4,'''','''','''','''','''','''','''','''','''','''','''','''','''','''',''''', NULL);

UPDATE SERVICE SET RSI_ID = 2 WHERE KOD_SRV = '110';
