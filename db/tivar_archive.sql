-- Yearly archives of the call records, read only, same columns as tivar.connection.
CREATE DATABASE IF NOT EXISTS `tivar_archive` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
USE `tivar_archive`;

CREATE TABLE IF NOT EXISTS `connection_2009` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2010` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2011` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2012` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2013` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2014` LIKE `tivar`.`connection`;
CREATE TABLE IF NOT EXISTS `connection_2015` LIKE `tivar`.`connection`;
