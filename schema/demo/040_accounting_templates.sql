/* Accounting export of the demo: the document types of the cash documents and the templates of the demo
   format 1 ("1С: обмен с клиент-банком", written in 1251 as its header says) for the cash receipt order
   (type 2), the memorial order of an internal commission (type 4), the cash receipt order with a debit
   account (type 11) and the payment order of Госпошлина в суд (type 1). "~" stands for a line break. */

INSERT INTO PDOC_TYPE (PDOCTYPE_UID, PDOCTYPE_NAME) VALUES (4, 'Мемориальный ордер');
INSERT INTO PDOC_TYPE (PDOCTYPE_UID, PDOCTYPE_NAME) VALUES (11, 'Приходный кассовый ордер со счетом дебета');

INSERT INTO PDOC_TEMP (PDOCTEMP_UID, EXPFMT_UID, PDOCTYPE_UID, TMPLT, ENCP)
VALUES (1, 1, 2, REPLACE(
  'СекцияДокумент=Приходный кассовый ордер~Номер=<<num>>~Дата=<<dt>>~Сумма=<<sm>>~СуммаКоп=<<sumkop>>~' ||
  'СчетДебета=<<ks>>~СчетКредита=<<kr>>~ВидОперации=<<opr>>~КассовыйСимвол=<<ksym>>~' ||
  'КоличествоОпераций=<<kl>>~КодПоставщика=<<kod_srv>>~Основание=<<p1>>~Пользователь=<<usr>>~' ||
  'Кассир=<<name>>~КонецДокумента', '~', ASCII_CHAR(13) || ASCII_CHAR(10)), 'WIN1251');

INSERT INTO PDOC_TEMP (PDOCTEMP_UID, EXPFMT_UID, PDOCTYPE_UID, TMPLT, ENCP)
VALUES (2, 1, 4, REPLACE(
  'СекцияДокумент=Мемориальный ордер~Номер=<<num>>~Дата=<<dt>>~Сумма=<<sm>>~СуммаКоп=<<sumkop>>~' ||
  'СчетДебета=<<dbt>>~СчетКредита=<<kr>>~ВидОперации=<<opr>>~КоличествоОпераций=<<kl>>~' ||
  'КодПоставщика=<<kod_srv>>~Основание=<<p1>>~Пользователь=<<usr>>~Кассир=<<name>>~КонецДокумента',
  '~', ASCII_CHAR(13) || ASCII_CHAR(10)), 'WIN1251');

INSERT INTO PDOC_TEMP (PDOCTEMP_UID, EXPFMT_UID, PDOCTYPE_UID, TMPLT, ENCP)
VALUES (3, 1, 11, REPLACE(
  'СекцияДокумент=Приходный кассовый ордер~Номер=<<num>>~Дата=<<dt>>~Сумма=<<sm>>~СуммаКоп=<<sumkop>>~' ||
  'СчетДебета=<<ks>>~СчетКредита=<<kr>>~СчетДебетаПоставщика=<<kr2>>~ВидОперации=<<opr>>~' ||
  'КассовыйСимвол=<<ksym>>~КоличествоОпераций=<<kl>>~КодПоставщика=<<kod_srv>>~Основание=<<p1>>~' ||
  'Пользователь=<<usr>>~Кассир=<<name>>~КонецДокумента', '~', ASCII_CHAR(13) || ASCII_CHAR(10)), 'WIN1251');

INSERT INTO PDOC_TEMP (PDOCTEMP_UID, EXPFMT_UID, PDOCTYPE_UID, TMPLT, ENCP)
VALUES (4, 1, 1, REPLACE(
  'СекцияДокумент=Платежное поручение~Номер=<<num>>~Дата=<<dt>>~Сумма=<<sm>>~' ||
  'ПлательщикСчет=<<kr>>~Плательщик=<<fio>>~ПлательщикИНН=<<inn>>~ПлательщикАдрес=<<adr>>~' ||
  'ПлательщикБИК=<<bikbnk>>~ПлательщикКорсчет=<<cacc>>~' ||
  'ПолучательСчет=<<accp>>~Получатель=<<payee>>~ПолучательИНН=<<payeeinn>>~ПолучательКПП=<<payeekpp>>~' ||
  'ПолучательБанк1=<<bank>>~ПолучательБИК=<<bik>>~ПолучательКорсчет=<<caccp>>~Очередность=<<och>>~' ||
  'СтатусСоставителя=<<statplat>>~ПоказательКБК=<<kbk>>~ОКАТО=<<okato>>~ПоказательОснования=<<osnplat>>~' ||
  'ПоказательПериода=<<nalprd>>~ПоказательНомера=<<datand>>~ПоказательТипа=<<tipnp>>~Код=<<uip>>~' ||
  'КодПоставщика=<<kod_srv>>~НазначениеПлатежа=<<p1>>~Пользователь=<<usr>>~КонецДокумента',
  '~', ASCII_CHAR(13) || ASCII_CHAR(10)), 'WIN1251');
