// The database servers refuse to run as root: when the tests run as root,
// each server runs as its packaged account (mysql, postgres).
#pragma once

#include <string>
#include <vector>

// True when this process runs as root and must hand servers to an account.
bool RunningAsRoot();
// argv prefixed with "runuser -u <user> --" when running as root.
std::vector<std::string> AsUser(const std::string& user, const std::vector<std::string>& argv);
// Makes path owned by user (only when running as root).
void GiveTo(const std::string& path, const std::string& user);
