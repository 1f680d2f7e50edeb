-- Factory SN.db: no camera serial number remembered yet ("0" for cameras 0 to 7).
BEGIN;
CREATE TABLE sysparam (name TEXT, value TEXT);
INSERT INTO sysparam (name, value) VALUES
  ('serialNB0', '0'), ('serialNB1', '0'), ('serialNB2', '0'), ('serialNB3', '0'),
  ('serialNB4', '0'), ('serialNB5', '0'), ('serialNB6', '0'), ('serialNB7', '0');
COMMIT;
