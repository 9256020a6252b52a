-- Sample data: one settings row and a card type of every kind.
-- The quick start replaces the settings row with its own directories.
INSERT INTO settings (audits_dir, dtlfiles_dir, dtlerrors_dir)
    VALUES ('/var/lib/ostrevin/drop', '/var/lib/ostrevin/done', '/var/lib/ostrevin/errors');

-- Stored value; by days; by calendar month; monthly but extended in days.
INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry) VALUES (1, 'Debit', 0, 1, 0);
INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry) VALUES (2, 'Staff', 0, 0, 0);
INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry) VALUES (3, 'Monthly', 1, 0, 0);
INSERT INTO card_type (id, name, monthly_flg, debit_flg, global_expiry) VALUES (4, 'Season', 1, 0, 1);

INSERT INTO cardpool (id, name) VALUES (1, 'North wing');
INSERT INTO cardpool (id, name) VALUES (2, 'South wing');
