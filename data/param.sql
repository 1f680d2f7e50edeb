-- Factory PARAM.db: the system parameters (table sysparam) and the empty detection set-ups of
-- cameras 0 to 7 (tables cammer0 to cammer7). Every value is stored as the program writes it,
-- so loading and saving the factory file changes nothing.
BEGIN;

CREATE TABLE sysparam (name TEXT, value TEXT);
INSERT INTO sysparam (name, value) VALUES
  ('trigInDelay',     '0 0 0 0 0 0 0 0'),
  ('exposeTime',      '30 30 30 30'),
  ('sharp',           '0 0 0 0'),
  ('contrast',        '50 50 50 50'),
  ('adjustPlus',      '32 32 32 32'),
  -- system function, mould side, reserved, auto shading, colour spot, black area, white area,
  -- similarity
  ('numFailDetect',   '0 0 0 0 0 0 0 0'),
  -- gamma per camera
  ('numAllDetect',    '70 70 70 70 70 70 70 70'),
  ('isPswUsed',       '0'),
  ('password',        ''),
  ('system1',         '0 0 0 -1 0 0 0 0 0'),
  ('system2',         '0 10 3 0 0 0 0 0 0 0 0 0 0 0 8000 600 12 0'),
  ('system3',         '0 0 0 1 0 0 0 0 0 0 0'),
  ('system4',         '0 3 100'),
  ('system5',         '30 30 32 32 0 0 50 50 0 0 0 0 0'),
  ('system6',         '30 30 32 32 0 0 50 50 0 0 0 0'),
  ('system7',         '0 0 0 0 0 0 1 0 0 0 0 0 0 0 1 1 1 1 0 0'),
  ('system8',         '2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'),
  ('system9',         '0 0 0 0 0 0 0 0 5 5 0 0 0 0 0 0 0 0 0 0'),
  ('system10',        '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 31 0 0 1'),
  ('system11',        '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'),
  ('system12',        '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'),
  ('system13',        '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'),
  ('system14',        '0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0'),
  ('alarmPassword',   '3851'),
  ('nocheckPassword', '3851'),
  ('NgShowSwitch',    '0'),
  ('isColors',        '0 0 0 0 0 0 0 0');

-- One row per detection: ROI count and eight detection parameters, all 0.
CREATE TABLE cammer0 (name TEXT, value TEXT);
CREATE TABLE cammer1 (name TEXT, value TEXT);
CREATE TABLE cammer2 (name TEXT, value TEXT);
CREATE TABLE cammer3 (name TEXT, value TEXT);
CREATE TABLE cammer4 (name TEXT, value TEXT);
CREATE TABLE cammer5 (name TEXT, value TEXT);
CREATE TABLE cammer6 (name TEXT, value TEXT);
CREATE TABLE cammer7 (name TEXT, value TEXT);
CREATE TEMP VIEW detections AS
  WITH RECURSIVE d(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM d WHERE n < 7)
  SELECT 'detect' || n AS name, '0 0 0 0 0 0 0 0 0' AS value FROM d;
INSERT INTO cammer0 SELECT name, value FROM detections;
INSERT INTO cammer1 SELECT name, value FROM detections;
INSERT INTO cammer2 SELECT name, value FROM detections;
INSERT INTO cammer3 SELECT name, value FROM detections;
INSERT INTO cammer4 SELECT name, value FROM detections;
INSERT INTO cammer5 SELECT name, value FROM detections;
INSERT INTO cammer6 SELECT name, value FROM detections;
INSERT INTO cammer7 SELECT name, value FROM detections;

COMMIT;
