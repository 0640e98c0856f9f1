-- Keys for a site's databases made by an older schema: one row per country
-- code in the tariff list, one row per destination in the zone list (an
-- empty and a NULL index alike), one row per number and centre in
-- cues_index and a number only under a centre that exists, and a primary key
-- on every table (a Galera cluster needs one: without it, with
-- wsrep_certify_nonPK=OFF, no insert gets through). The program refuses such
-- duplicates when they are entered; these keys also stop a second row
-- written by anything else, and two nodes of a Galera cluster writing at
-- once, where a row lock (`select … for update`) holds only on its own node.
-- Each step is refused while the table still holds what the key forbids,
-- with a message saying so: run `pricel-cli check`, which lists those rows,
-- remove them, and run this file again.
-- Run as the administrator (the program's user may not alter tables):
--   mariadb -u root < db/unique-keys.sql
-- Running it again changes nothing.

DELIMITER //

-- Countries.
BEGIN NOT ATOMIC
  IF EXISTS (SELECT 1 FROM `tivar_tarif`.`country` GROUP BY `country` HAVING COUNT(*) > 1) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT =
      'tivar_tarif.country: код страны стоит в нескольких строках, ключ ux_country не добавлен. Какие это строки, покажет pricel-cli check; уберите лишние и запустите файл снова.';
  END IF;
END//
ALTER TABLE `tivar_tarif`.`country` ADD UNIQUE KEY IF NOT EXISTS `ux_country` (`country`)//
ALTER TABLE `tivar_tarif`.`country` DROP KEY IF EXISTS `ix_country`//

-- Zones: the surrogate primary key, the index with NULL read as empty, and
-- the unique key on the destination.
BEGIN NOT ATOMIC
  IF NOT EXISTS (SELECT 1 FROM information_schema.`statistics` WHERE `table_schema` = 'tivar_tarif'
                 AND `table_name` = 'zone' AND `index_name` = 'PRIMARY') THEN
    ALTER TABLE `tivar_tarif`.`zone` ADD COLUMN `id` INT NOT NULL AUTO_INCREMENT INVISIBLE FIRST,
      ADD PRIMARY KEY (`id`);
  END IF;
END//
ALTER TABLE `tivar_tarif`.`zone`
  ADD COLUMN IF NOT EXISTS `ind_key` VARCHAR(10) AS (IFNULL(`ind`, '')) PERSISTENT INVISIBLE AFTER `id_tariff`//
BEGIN NOT ATOMIC
  IF EXISTS (SELECT 1 FROM `tivar_tarif`.`zone` GROUP BY `country`, `zone`, `ind_key` HAVING COUNT(*) > 1) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT =
      'tivar_tarif.zone: зона (страна, МИ, НИ; пустой и NULL НИ одно и то же) стоит в нескольких строках, ключ ux_zone не добавлен. Какие это строки, покажет pricel-cli check; лишние удаляются в окне «Зоны», затем запустите файл снова.';
  END IF;
END//
ALTER TABLE `tivar_tarif`.`zone` ADD UNIQUE KEY IF NOT EXISTS `ux_zone` (`country`, `zone`, `ind_key`)//

-- A centre's numbers.
BEGIN NOT ATOMIC
  IF NOT EXISTS (SELECT 1 FROM information_schema.`statistics` WHERE `table_schema` = 'tivar'
                 AND `table_name` = 'cues_index' AND `index_name` = 'PRIMARY') THEN
    ALTER TABLE `tivar`.`cues_index` ADD COLUMN `id` INT NOT NULL AUTO_INCREMENT INVISIBLE FIRST,
      ADD PRIMARY KEY (`id`);
  END IF;
  IF EXISTS (SELECT 1 FROM `tivar`.`cues_index` GROUP BY `id_cues`, `ind` HAVING COUNT(*) > 1) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT =
      'tivar.cues_index: номер стоит у одного ЦУЭСа в нескольких строках, ключ ux_cues_ind не добавлен. Какие это строки, покажет pricel-cli check; лишние удаляются в окне «ЦУЭСы», затем запустите файл снова.';
  END IF;
END//
ALTER TABLE `tivar`.`cues_index` ADD UNIQUE KEY IF NOT EXISTS `ux_cues_ind` (`id_cues`, `ind`)//
ALTER TABLE `tivar`.`cues_index` DROP KEY IF EXISTS `ix_cues`//
BEGIN NOT ATOMIC
  IF EXISTS (SELECT 1 FROM `tivar`.`cues_index` AS i LEFT JOIN `tivar`.`cues` AS c ON c.`id` = i.`id_cues`
             WHERE c.`id` IS NULL) THEN
    SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT =
      'tivar.cues_index: есть номера ЦУЭСов, которых уже нет, ключ fk_cues_index_cues не добавлен. Какие это номера, покажет pricel-cli check; удалите их (delete from tivar.cues_index where id_cues=…) и запустите файл снова.';
  END IF;
END//
ALTER TABLE `tivar`.`cues_index` ADD CONSTRAINT `fk_cues_index_cues`
  FOREIGN KEY IF NOT EXISTS (`id_cues`) REFERENCES `tivar`.`cues` (`id`)//

DELIMITER ;
