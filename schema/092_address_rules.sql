/* Repairs of address recognition and of the provider import's address clean-up, as data. A row belongs
   to the workstation's locality ("defokato"; an empty DEFOKATO: every locality) and to a stage:
     T  the address text before it is cut into words (replace SRC by DST everywhere)
     1  recognition, after the street name is put together (first set)
     2  recognition, after the ordinal is put back (second set)
     C  import clean-up: words removed from the street name
     A  import clean-up: the first set of the locality (inside the street name's clean-up)
     B  import clean-up: the locality's repairs after the street name's clean-up
   Rows of a stage are applied in ORD order. Kinds:
     R  replace SRC by DST wherever it stands in the street name (stage T: in the text)
     D  stage T only: replace SRC by DST where no digit stands right before or after it
     W  the whole street name is SRC: it becomes DST
     C  the street name contains SRC: SRC is removed and the name trimmed
     H  the whole street name is SRC: it becomes DST, SET_DOM becomes the house and the old house goes in
        front of the flat
     M  the whole street name is SRC: the locality becomes DST, street name and type are cleared
     L  the locality name is SRC: it becomes DST (unless DST is empty)
     O  a street name that begins with one digit and a blank gets "-й" after the digit ("-я" when the type is
        "ул" or "линия")
   A row applies only when IF_TIP (the street type), IF_LOC (the locality) and IF_LOC_TIP (the locality
   type) are empty or equal; then SET_TIP, SET_LOC, SET_LOC_TIP and SET_LOC_CODE, when not empty, replace
   the street type, locality, locality type and locality code. Not replicated. */

CREATE TABLE ADR_RULES (
  ID           INTEGER NOT NULL,
  DEFOKATO     VARCHAR(13) DEFAULT '' NOT NULL,
  STAGE        VARCHAR(1) NOT NULL,
  ORD          INTEGER NOT NULL,
  KIND         VARCHAR(1) NOT NULL,
  SRC          VARCHAR(100) DEFAULT '' NOT NULL,
  DST          VARCHAR(100) DEFAULT '' NOT NULL,
  IF_TIP       VARCHAR(20) DEFAULT '' NOT NULL,
  IF_LOC       VARCHAR(60) DEFAULT '' NOT NULL,
  IF_LOC_TIP   VARCHAR(20) DEFAULT '' NOT NULL,
  SET_TIP      VARCHAR(20) DEFAULT '' NOT NULL,
  SET_LOC      VARCHAR(60) DEFAULT '' NOT NULL,
  SET_LOC_TIP  VARCHAR(20) DEFAULT '' NOT NULL,
  SET_LOC_CODE VARCHAR(13) DEFAULT '' NOT NULL,
  SET_DOM      VARCHAR(10) DEFAULT '' NOT NULL,
  CONSTRAINT PK_ADR_RULES PRIMARY KEY (ID)
);

CREATE INDEX IX_ADR_RULES_STAGE ON ADR_RULES (DEFOKATO, STAGE, ORD);

INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (1, '', 'T', 10, 'R', '22ком.2/10', '22/2/10');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (2, '', 'T', 20, 'R', '28196,197', '197');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (3, '', 'T', 30, 'R', '"', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (4, '', 'T', 40, 'R', 'ё', 'е');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (5, '', 'T', 50, 'R', 'p', 'р');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (6, '', 'T', 60, 'R', '8-Марта', '8 Марта');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (7, '', 'T', 70, 'R', 'кв.квартал ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (8, '', 'T', 80, 'R', 'сек.квартал ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (9, '', 'T', 90, 'R', 'сек.кварт.', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (10, '', 'T', 100, 'R', 'сек.кварт', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (11, '', 'T', 110, 'R', 'кв.квар.', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (12, '', 'T', 120, 'R', 'кв.квар', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (13, '', 'T', 130, 'R', 'кв.кв.', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (14, '', 'T', 140, 'R', 'кв.кв', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (15, '', 'T', 150, 'D', '1;2', '1/2');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (16, '', 'T', 160, 'D', '1.2', '1/2');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (17, '', 'T', 170, 'D', '1,2', '1/2');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (18, '', 'T', 180, 'R', 'гараж бокс ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (19, '', 'T', 190, 'R', 'гараж ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (20, '', 'T', 200, 'R', ',сек.', '/');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (21, '', 'T', 210, 'R', 'сек.', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (22, '', 'T', 220, 'R', '155(30)', '155/30');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (23, '', 'T', 230, 'R', '27к.4', '27/4');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (24, '', 'T', 240, 'R', '93(18)ком.', '93/18');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (25, '', 'T', 250, 'R', '26(67)', '26/67');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (26, '', 'T', 260, 'R', '32(32а)', '32/32а');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (27, '', 'T', 270, 'R', '/ул.Володарского', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (28, '2600200000100', '1', 280, 'W', 'Маркса', 'К.Маркса');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (29, '2600200000100', '1', 290, 'W', 'П Ленинский', 'Ленинский', 'пер');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (30, '2600200000100', '1', 300, 'W', 'Севернаяомзона 2-я', 'Северная промзона', 'тер');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (31, '5800000100000', '1', 310, 'W', 'Конституции', 'Конституции СССР');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (32, '5800000100000', '1', 320, 'W', 'Пл Победы', 'Победы', 'пл');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (33, '5800000100000', '1', 330, 'W', 'Первый Крымский Проезд', 'Крымский 1-й', 'проезд');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (34, '2600200000100', '2', 340, 'W', 'Лет Октября 40', '40 лет Октября');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (35, '2600200000100', '2', 350, 'W', 'Х Чепурка', 'Чепурка', 'х');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (36, '2400001600000', '2', 360, 'W', 'Лет Влксм 30', '30 лет ВЛКСМ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (37, '2400001600000', '2', 370, 'W', 'Луговой М-н', 'Луговой', 'мкр');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (38, '2400001600000', '2', 380, 'R', ' Лет ', ' лет ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (39, '2400001600000', '2', 390, 'R', ' Влксм ', ' ВЛКСМ ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_DOM) VALUES (40, '5800000100000', '2', 400, 'H', 'Ангарская 11', 'Ангарская', '11');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, IF_LOC_TIP, SET_LOC_TIP) VALUES (41, '5800000100000', '2', 410, 'L', 'Ломов', 'Нижний Ломов', 'н', 'г');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC_TIP) VALUES (42, '5800000100000', '2', 420, 'L', 'Засечное', '', 'с');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (43, '5800000100000', 'C', 430, 'R', ' Пр-кт', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (44, '5800000100000', 'C', 440, 'R', ' Прд', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (45, '5800000100000', 'C', 450, 'R', ' Пер-буровой Пер', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (46, '5800000100000', 'C', 460, 'R', ' Пер', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (47, '5800000100000', 'C', 470, 'R', ' Городок', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (48, '5800000100000', 'C', 480, 'R', ' Проезд', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (49, '5800000100000', 'C', 490, 'R', ' Пл', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (50, '5800000100000', 'C', 500, 'R', ' Ул', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (51, '5800000100000', 'C', 510, 'R', ' Пр.', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (52, '5800000100000', 'C', 520, 'R', ' Пр', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (53, '5800000100000', 'C', 530, 'R', 'Площадь ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (54, '5800000100000', 'C', 540, 'R', 'Территория ', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (55, '5800000100000', 'C', 550, 'R', '2прд', ' 2 ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (56, '5000003600', 'A', 560, 'R', '-ый', '-й');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (57, '5000003600', 'A', 570, 'R', '-ой', '-й');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (58, '5000003600', 'A', 580, 'R', '-ий', '-й');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (59, '5000003600', 'A', 590, 'R', '-ая', '-я');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (60, '5000003600', 'A', 600, 'R', ' Лет ', ' лет ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (61, '5000003600', 'A', 610, 'O', '', '');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP, SET_LOC) VALUES (62, '5000003600', 'A', 620, 'C', ' Линия', '', 'линия', 'Никольско-Архангельский');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (63, '5000003600', 'A', 630, 'C', ' Шоссе', '', 'ш');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (64, '5000003600', 'A', 640, 'C', ' Тупик', '', 'туп');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC) VALUES (65, '5000003600', 'A', 650, 'C', ' (реутов)', '', 'Реутов');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC, SET_LOC_CODE) VALUES (66, '5000003600', 'A', 660, 'C', '(м)', '', 'Москва', '7700000000000');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC) VALUES (67, '5000003600', 'A', 670, 'C', '(б)', '', 'Балашиха');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (68, '5000003600', 'B', 680, 'W', '1-й Липовый', 'Липовый 1-й', 'пер');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (69, '5000003600', 'B', 690, 'W', 'Шоссе Ильича', 'Ильича', 'ш');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC_CODE) VALUES (70, '5000003600', 'B', 700, 'M', 'Мкр. Северный', 'Северный', '5000003603500');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_LOC_CODE) VALUES (71, '5000003600', 'B', 710, 'M', 'Пос. Заря', 'Заря', '5000003604500');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (72, '2600200000100', 'B', 720, 'R', 'Н. Курченко', 'Курченко');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (73, '2600200000100', 'B', 730, 'R', 'Энергетитков', 'Энергетиков');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (74, '2600200000100', 'B', 740, 'W', 'Невского', 'А.Невского');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (75, '2600200000100', 'B', 750, 'W', 'Крупский', 'Крупской');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (76, '2600200000100', 'B', 760, 'W', 'К;авказский', 'Кавказский');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (77, '2600200000100', 'B', 770, 'W', 'Пролетарсакая', 'Пролетарская');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (78, '2600200000100', 'B', 780, 'W', 'Клиновая', 'Кленовая');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (79, '2600200000100', 'B', 790, 'W', 'Парковая', 'Парковый', 'пер');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST) VALUES (80, '5800000100000', 'B', 800, 'R', 'Сортиров.', 'Сортировочный ');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, SET_TIP) VALUES (81, '5800000100000', 'B', 810, 'W', 'Кубанский 1-й', 'Кубанский 1-й', 'проезд');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, IF_TIP, SET_TIP) VALUES (82, '5800000100000', 'B', 820, 'W', 'Реки Пензы', 'Набережная реки Пензы', 'наб', 'ул');
INSERT INTO ADR_RULES (ID, DEFOKATO, STAGE, ORD, KIND, SRC, DST, IF_TIP, SET_TIP) VALUES (83, '5800000100000', 'B', 830, 'W', 'Веселовский Лесопитомник', 'Веселовское Лесничество', 'ул', 'тер');
