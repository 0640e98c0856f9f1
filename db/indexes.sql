-- The indexes the rating statements need, for a site's existing databases
-- (the switch's call records, its yearly archives, the tariff database).
-- Run as a user with the ALTER and INDEX rights (not the program's user), e.g.
--   mariadb -u root < db/indexes.sql
-- `pricel-cli indexes` lists what the server has; `pricel-cli indexes --create`
-- prints these statements with the configured call-record database name when
-- its user may not run them. Names other than `tivar` need this file edited.
-- Each index is built in place while the switch goes on writing (LOCK=NONE);
-- five million calls take under a minute. Existing ones are left alone.

-- A month's calls for the summary, read from the index alone.
ALTER TABLE `tivar`.`connection`
  ADD INDEX IF NOT EXISTS `ix_rating` (`incomingCallTime`, `id`, `duration`, `in_zone`, `in_ind`, `out_country`, `out_zone`, `out_ind`, `calledNumber`),
  ALGORITHM=INPLACE, LOCK=NONE;

-- The calls of a period for the direction statistics and the browser's
-- counts. The wide index above does not serve them: the server costs its
-- range above a full scan. A site whose time index has another name leaves
-- this statement out (`pricel-cli indexes` finds such an index).
ALTER TABLE `tivar`.`connection`
  ADD INDEX IF NOT EXISTS `ix_time` (`incomingCallTime`),
  ALGORITHM=INPLACE, LOCK=NONE;

-- The tariff zone of a call, exact or whole-zone (`ind` empty or NULL), in one probe.
ALTER TABLE `tivar_tarif`.`zone`
  ADD INDEX IF NOT EXISTS `ix_zone_rating` (`country`, `zone`, `id_tariff`, `ind`),
  ALGORITHM=INPLACE, LOCK=NONE;

-- The yearly archives the summary can read, those the server has.
DELIMITER //
BEGIN NOT ATOMIC
  FOR t IN (SELECT `table_name` AS n FROM information_schema.`tables`
            WHERE `table_schema` = 'tivar_archive' AND `table_name` REGEXP '^connection_[0-9]{4}$') DO
    EXECUTE IMMEDIATE CONCAT('ALTER TABLE `tivar_archive`.`', t.n, '` ADD INDEX IF NOT EXISTS `ix_rating` ',
      '(`incomingCallTime`, `id`, `duration`, `in_zone`, `in_ind`, `out_country`, `out_zone`, `out_ind`, `calledNumber`), ',
      'ALGORITHM=INPLACE, LOCK=NONE');
  END FOR;
END//
DELIMITER ;
