-- The tariff database: groups, their dated price periods, the zone bindings
-- and the tariff list of countries. The program's work tables live here at
-- run time as temporary tables of the connection that builds them.
CREATE DATABASE IF NOT EXISTS `tivar_tarif` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `tivar_tarif`;

CREATE TABLE IF NOT EXISTS `group_tariff` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `date` DATETIME NULL,
  `tariff_xr` VARCHAR(10) NULL,
  `tariff_gb` VARCHAR(10) NULL,
  `imp_cnt` INT NULL,
  `name` VARCHAR(10) NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `group_tariff_data` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `id_tariff` INT NOT NULL,
  `tariff_xr` INT NOT NULL DEFAULT 0,
  `tariff_gb` INT NOT NULL DEFAULT 0,
  `imp_cnt` INT NOT NULL DEFAULT 0,
  `period_start` DATETIME NOT NULL,
  `period_end` DATETIME NOT NULL,
  PRIMARY KEY (`id`),
  KEY `ix_group_period` (`id_tariff`, `period_start`, `period_end`)
) ENGINE=InnoDB;

-- A binding is its destination (country, zone, index) and group. An empty or
-- NULL ind covers the whole zone: the two are one destination, so the unique
-- key is on `ind_key`, the index with NULL read as empty. Two rows of one
-- destination would count its calls twice; the key refuses the second on
-- every server and between the nodes of a Galera cluster, where a row lock
-- holds only on its own node. `id` (the primary key a cluster needs) and
-- `ind_key` are invisible: `select *` and inserts without a column list see
-- the four columns. A site's older table gets them from db/unique-keys.sql.
CREATE TABLE IF NOT EXISTS `zone` (
  `id` INT NOT NULL AUTO_INCREMENT INVISIBLE,
  `country` INT NOT NULL,
  `zone` VARCHAR(10) NOT NULL,
  `ind` VARCHAR(10) NULL,
  `id_tariff` INT NULL,
  `ind_key` VARCHAR(10) AS (IFNULL(`ind`, '')) PERSISTENT INVISIBLE,
  PRIMARY KEY (`id`),
  UNIQUE KEY `ux_zone` (`country`, `zone`, `ind_key`),
  KEY `ix_destination` (`country`, `zone`, `ind`),
  -- the rating's exact and whole-zone look-ups: one probe by country and zone,
  -- the index and group read from the entry (db/indexes.sql)
  KEY `ix_zone_rating` (`country`, `zone`, `id_tariff`, `ind`)
) ENGINE=InnoDB;

CREATE TABLE IF NOT EXISTS `country` (
  `id` INT NOT NULL AUTO_INCREMENT,
  `country` INT NOT NULL,
  `groups` INT NOT NULL DEFAULT 0,
  `name` VARCHAR(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  -- One row per code: the rating joins calls to this list, and a second row
  -- of a code would count each of its calls twice. A site whose list has
  -- such rows gets the key from db/unique-keys.sql once they are gone
  -- (`pricel-cli check` lists them).
  UNIQUE KEY `ux_country` (`country`)
) ENGINE=InnoDB;
