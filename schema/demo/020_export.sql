/* Demo registry formats, a barcode rule and the mail server of the registry mailing.

   1  ЖКХ Управдом: text in DOS 866, ";" between items, a header and a footer.
   2  Водоканал: DBF in 866 with a meter-readings DBF beside it.
   3  Телефон Связь: text with TABs.
   4  the Водоканал payments with barcode number 2: text with TABs, mailed to Водоканал.
   The mail server is a local one, for example: python3 -m aiosmtpd -n -l 127.0.0.1:2525 */

INSERT INTO RS (RS_ID, RS_NM, RS_FMT, RS_FN, RS_FLD, RS_SZ, RS_PRM, RS_HDR, RS_FTR, RS_HOST)
VALUES (1, 'ЖКХ Управдом: текст 866', 'td;', 'uprdom\R<<y>><<m>><<dd>>.txt', '', '',
        '1,25,26,27,28,22,3,64,65,31',
        '#<<count>>;<<sum>>;<<com>>;<<ddmmyyyy>>;<<nom>>',
        'ИТОГО;<<count>>;<<sum>>\n', 'reestr@uprdom.example');

INSERT INTO RS (RS_ID, RS_NM, RS_FMT, RS_FN, RS_FLD, RS_SZ, RS_PRM,
                RS_FMT2, RS_FN2, RS_FLD2, RS_SZ2, RS_PRM2, RS_HOST)
VALUES (2, 'Водоканал: DBF с показаниями', 'dd', 'voda\V<<mmdd>>.dbf', 'LS,FIO,ADR,SUMMA,KOMIS,DAT,HV,GV', 'C12,C60,C80,N2,N2,D,C12,C12',
        '1,32,28,2,3,4,5,6',
        'dd', 'voda\C<<mmdd>>.dbf', 'LS,CNT_ID,CNT_NUM,VAL,DT', 'C12,C20,C20,C14,C8', '1,4,3,5,8',
        'abon@vodokanal.example; reestr@vodokanal.example');

INSERT INTO RS (RS_ID, RS_NM, RS_FMT, RS_FN, RS_FLD, RS_SZ, RS_PRM, RS_HDR, RS_HOST)
VALUES (3, 'Табуляция 1251', 'twt', 'tab\T<<yyyymmdd>>_<<nom>>.txt', '', '', '0,1,23,32,22,60,52',
        'Реестр,<<nom>>,<<ddmmyyyys>>,<<count>>,<<sum2>>', 'reestr@svyaz.example');

INSERT INTO RS (RS_ID, RS_NM, RS_FMT, RS_FN, RS_FLD, RS_SZ, RS_PRM, RS_HDR, RS_HOST)
VALUES (4, 'Водоканал по штрихкоду: табуляция 1251', 'twt', 'voda\T<<yyyymmdd>>_<<nom>>.txt', '', '', '0,1,23,32,22,60,52',
        'Реестр,<<nom>>,<<ddmmyyyys>>,<<count>>,<<sum2>>', 'abon@vodokanal.example; reestr@vodokanal.example');

UPDATE SERVICE SET RS_ID = 1 WHERE KOD_SRV = '100';
UPDATE SERVICE SET RS_ID = 2 WHERE KOD_SRV = '110';
UPDATE SERVICE SET RS_ID = 3, USE_LS = 1 WHERE KOD_SRV = '120';

-- Водоканал bills with barcode number 2 go out in Водоканал's TAB format
INSERT INTO RS_BARCODE (KOD_SRV, BARCD_NUM, RS_ID) VALUES ('110', '2', 4);

-- the cold water meter of account 00012345 has a new reading to export
UPDATE COUNTERS SET TOEXP = '1' WHERE ID = 1;

INSERT INTO EML (HOST, PORT, USR, PSWD, FROMADR, FROMNAME)
VALUES ('127.0.0.1', 2525, NULL, NULL, 'kassa0101@demobank.example', 'Демобанк, касса 0101');
