-- Card database for the SQLite ODBC driver. Load with: sqlite3 FILE < schema.sql
-- WAL lets the daemon's two connections read and write side by side.
PRAGMA journal_mode = WAL;

-- One row: the drop, done and error directories of the import.
CREATE TABLE settings (
    audits_dir    VARCHAR(1024) NOT NULL DEFAULT '',
    dtlfiles_dir  VARCHAR(1024) NOT NULL DEFAULT '',
    dtlerrors_dir VARCHAR(1024) NOT NULL DEFAULT ''
);

-- The queue of card changes; id is assigned here and never reused.
CREATE TABLE futurecard (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    command    VARCHAR(20),
    number     INTEGER,
    card_type  VARCHAR(255),
    descr      VARCHAR(255),
    start_dt   TIMESTAMP,
    exp_iry    TIMESTAMP,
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
);

-- The live cards, one row per number.
CREATE TABLE card (
    number     INTEGER NOT NULL PRIMARY KEY,
    type_id    INTEGER,
    start_dt   TIMESTAMP,
    exp_iry    TIMESTAMP,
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
);

CREATE TABLE card_type (
    id            INTEGER NOT NULL PRIMARY KEY,
    name          VARCHAR(255) NOT NULL,
    monthly_flg   INTEGER DEFAULT 0,
    debit_flg     INTEGER DEFAULT 0,
    global_expiry INTEGER DEFAULT 0
);

CREATE TABLE cardpool (
    id   INTEGER NOT NULL PRIMARY KEY,
    name VARCHAR(255) NOT NULL
);
