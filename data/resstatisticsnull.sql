-- Shipped ResStatisticsNULL.db: the empty statistics day file. It becomes the live file
-- ResStatistics.db at the first start and after every day is archived; the first save writes
-- the row statisticsjson.
BEGIN;
CREATE TABLE resstatistics (name TEXT PRIMARY KEY, value1 TEXT NOT NULL, value2 TEXT NOT NULL );
COMMIT;
