-- RECORDNULL.db: the empty operation log. A copy of it becomes RECORD.db at every change of
-- date; ./RECORD/<yyyy-MM-dd>.db archives keep the same table.
BEGIN;
CREATE TABLE RECORD (recordtime TEXT, recordpassword TEXT, remarks TEXT, recordtype TEXT);
COMMIT;
