-- Unique keys for a site's databases made by an older schema: one row per
-- country code in the tariff list, one row per number and centre in
-- cues_index. The program refuses such duplicates when they are entered and
-- syncs countries in a locking transaction; these keys also stop a second row
-- written by anything else (or by two nodes of a Galera cluster at once).
-- The server refuses a key while the table still holds duplicates: run
-- `pricel-cli check` first, which lists them, and remove the extra rows.
-- Run as the administrator (the program's user may not alter tables):
--   mariadb -u root < db/unique-keys.sql
-- Running it again changes nothing.
ALTER TABLE `tivar_tarif`.`country` ADD UNIQUE KEY IF NOT EXISTS `ux_country` (`country`);
ALTER TABLE `tivar_tarif`.`country` DROP KEY IF EXISTS `ix_country`;
ALTER TABLE `tivar`.`cues_index` ADD UNIQUE KEY IF NOT EXISTS `ux_cues_ind` (`id_cues`, `ind`);
ALTER TABLE `tivar`.`cues_index` DROP KEY IF EXISTS `ix_cues`;
