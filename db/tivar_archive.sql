-- Yearly archives of the call records, read only, same columns and keys as
-- tivar.connection. Spelled out rather than `CREATE TABLE … LIKE`, which a
-- Galera node with wsrep_mode=REQUIRED_PRIMARY_KEY refuses even when the
-- model has a primary key.
CREATE DATABASE IF NOT EXISTS `tivar_archive` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `tivar_archive`;

DELIMITER //
BEGIN NOT ATOMIC
  FOR y IN 2009 .. 2015 DO
    EXECUTE IMMEDIATE CONCAT('CREATE TABLE IF NOT EXISTS `connection_', y, '` (',
      '`id` INT UNSIGNED NOT NULL AUTO_INCREMENT, ',
      '`in_country` INT NOT NULL, ',
      '`in_zone` VARCHAR(8) NOT NULL, ',
      '`in_ind` VARCHAR(8) NOT NULL, ',
      '`in_channel` INT NOT NULL DEFAULT 0, ',
      '`incomingCallTime` DATETIME NOT NULL, ',
      '`calledNumber` VARCHAR(32) NOT NULL DEFAULT '''', ',
      '`out_country` INT NOT NULL DEFAULT 0, ',
      '`out_zone` VARCHAR(8) NOT NULL DEFAULT '''', ',
      '`out_ind` VARCHAR(8) NOT NULL DEFAULT '''', ',
      '`out_channel` INT NOT NULL DEFAULT 0, ',
      '`establishconnectiontime` DATETIME NULL, ',
      '`disconnecttime` DATETIME NULL, ',
      '`duration` INT NOT NULL DEFAULT 0, ',
      '`closereason` INT NOT NULL DEFAULT 0, ',
      'PRIMARY KEY (`id`), ',
      'KEY `ix_calling_time` (`in_zone`, `in_ind`, `incomingCallTime`), ',
      'KEY `ix_time` (`incomingCallTime`), ',
      'KEY `ix_rating` (`incomingCallTime`, `id`, `duration`, `in_zone`, `in_ind`, `out_country`, `out_zone`, ',
      '`out_ind`, `calledNumber`)',
      ') ENGINE=InnoDB');
  END FOR;
END//
DELIMITER ;
