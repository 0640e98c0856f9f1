-- The call-record database as the switch keeps it (only the columns the
-- program reads, plus keys), and the two tables the program maintains.
-- Zones and indexes are codes, kept as text: a subscriber number is the zone
-- and the index written together, and a code compared with the tariff
-- bindings (whose index may be empty) must compare as text, not as a number.
-- A switch may keep them as integers (without leading zeros): the program's
-- sessions run without strict mode, so the same statements work on both.
CREATE DATABASE IF NOT EXISTS `tivar` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `tivar`;

CREATE TABLE IF NOT EXISTS `connection` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `in_country` INT NOT NULL,
  `in_zone` VARCHAR(8) NOT NULL,
  `in_ind` VARCHAR(8) NOT NULL,
  `in_channel` INT NOT NULL DEFAULT 0,
  `incomingCallTime` DATETIME NOT NULL,
  `calledNumber` VARCHAR(32) NOT NULL DEFAULT '',
  `out_country` INT NOT NULL DEFAULT 0,
  `out_zone` VARCHAR(8) NOT NULL DEFAULT '',
  `out_ind` VARCHAR(8) NOT NULL DEFAULT '',
  `out_channel` INT NOT NULL DEFAULT 0,
  `establishconnectiontime` DATETIME NULL,
  `disconnecttime` DATETIME NULL,
  `duration` INT NOT NULL DEFAULT 0,
  `closereason` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  -- statements of one subscriber and the centre report: calling zone, index, time
  KEY `ix_calling_time` (`in_zone`, `in_ind`, `incomingCallTime`),
  -- statistics and counts of a period: with only the wide index below the
  -- server estimates a full scan cheaper and the direction statistics take
  -- five times as long
  KEY `ix_time` (`incomingCallTime`),
  -- calls of a period in the order of time then id: the browser's pages and
  -- the summary, which reads a month's calls from this index alone
  -- (db/indexes.sql)
  KEY `ix_rating` (`incomingCallTime`, `id`, `duration`, `in_zone`, `in_ind`, `out_country`, `out_zone`, `out_ind`, `calledNumber`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `con_close_reason` (
  `id_reas` INT NOT NULL,
  `description` VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`id_reas`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `country` (
  `country` INT NOT NULL,
  `comment` VARCHAR(100) NOT NULL DEFAULT '',
  `type` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`country`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `zone` (
  `country` INT NOT NULL,
  `zone` VARCHAR(8) NOT NULL,
  `comment` VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`country`, `zone`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `ind` (
  `country` INT NOT NULL,
  `zone` VARCHAR(8) NOT NULL,
  `ind` VARCHAR(8) NOT NULL,
  `comment` VARCHAR(100) NOT NULL DEFAULT '',
  `ispipe` TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (`country`, `zone`, `ind`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `point` (
  `ac` INT NOT NULL,
  `point` INT NOT NULL,
  `state` INT NOT NULL DEFAULT 0,
  PRIMARY KEY (`ac`, `point`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `channel` (
  `id` INT UNSIGNED NOT NULL AUTO_INCREMENT,
  `country` INT NOT NULL,
  `zone` VARCHAR(8) NOT NULL,
  `ind` VARCHAR(8) NOT NULL,
  `ac` INT NOT NULL,
  `point` INT NOT NULL,
  PRIMARY KEY (`id`),
  KEY `ix_direction` (`country`, `zone`, `ind`),
  KEY `ix_point` (`ac`, `point`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `cues` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `description` VARCHAR(255) NOT NULL DEFAULT '',
  `destindex` VARCHAR(16) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `cues_index` (
  -- the primary key a Galera cluster needs; invisible to `select *`
  `id` INT NOT NULL AUTO_INCREMENT INVISIBLE,
  `id_cues` INT NOT NULL,
  `ind` VARCHAR(16) NOT NULL,
  PRIMARY KEY (`id`),
  -- A number once per centre: the centre report would count its calls
  -- twice (db/unique-keys.sql adds the key to a site's table).
  UNIQUE KEY `ux_cues_ind` (`id_cues`, `ind`),
  KEY `ix_ind` (`ind`),
  -- A number only under a centre that exists. On a Galera cluster this is
  -- also what makes "delete centre" on one node and "add index" under it on
  -- another conflict: a row lock holds only on its own node, the key of the
  -- centre's row is certified on all (db/unique-keys.sql adds it too).
  CONSTRAINT `fk_cues_index_cues` FOREIGN KEY (`id_cues`) REFERENCES `cues` (`id`)
) ENGINE=InnoDB;
