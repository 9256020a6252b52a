-- Card database for MariaDB (InnoDB, utf8mb4). Load with: mariadb DATABASE < schema.sql
-- DATETIME rather than TIMESTAMP: no automatic update, no time-zone shift.

-- One row: the drop, done and error directories of the import.
CREATE TABLE settings (
    audits_dir    VARCHAR(1024) NOT NULL DEFAULT '',
    dtlfiles_dir  VARCHAR(1024) NOT NULL DEFAULT '',
    dtlerrors_dir VARCHAR(1024) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The queue of card changes; id is assigned here and never reused.
CREATE TABLE futurecard (
    id         INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY,
    command    VARCHAR(20),
    number     INTEGER,
    card_type  VARCHAR(255),
    descr      VARCHAR(255),
    start_dt   DATETIME NULL,
    exp_iry    DATETIME NULL,
    add_value  INTEGER,
    group_name VARCHAR(255),
    last_name  VARCHAR(255),
    first_name VARCHAR(255),
    str_eet    VARCHAR(255),
    ci_ty      VARCHAR(255),
    post_code  VARCHAR(255),
    phone_res  VARCHAR(255),
    phone_bus  VARCHAR(255),
    license_1  VARCHAR(255),
    license_2  VARCHAR(255),
    misc_1     VARCHAR(255),
    misc_2     VARCHAR(255),
    misc_3     VARCHAR(255),
    misc_4     VARCHAR(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The live cards, one row per number.
CREATE TABLE card (
    number     INTEGER NOT NULL PRIMARY KEY,
    type_id    INTEGER,
    start_dt   DATETIME NULL,
    exp_iry    DATETIME NULL,
    debit_left INTEGER DEFAULT 0,
    group_id   INTEGER,
    descr      VARCHAR(255),
    last_name  VARCHAR(255),
    first_name VARCHAR(255),
    str_eet    VARCHAR(255),
    ci_ty      VARCHAR(255),
    post_code  VARCHAR(255),
    phone_res  VARCHAR(255),
    phone_bus  VARCHAR(255),
    license_1  VARCHAR(255),
    license_2  VARCHAR(255),
    misc_1     VARCHAR(255),
    misc_2     VARCHAR(255),
    misc_3     VARCHAR(255),
    misc_4     VARCHAR(255)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE card_type (
    id            INTEGER NOT NULL PRIMARY KEY,
    name          VARCHAR(255) NOT NULL,
    monthly_flg   INTEGER DEFAULT 0,
    debit_flg     INTEGER DEFAULT 0,
    global_expiry INTEGER DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE cardpool (
    id   INTEGER NOT NULL PRIMARY KEY,
    name VARCHAR(255) NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
