// The search of a directory for the files whose names match a wildcard
// pattern.
#pragma once

#include <string>
#include <vector>

// The names of the regular files in directory whose names match pattern
// (fnmatch, without regard to letter case), in the order the directory lists
// them. Hidden entries (names starting with "."), directories, symbolic links,
// fifos, sockets and devices are passed over. A directory that cannot be read
// gives no names.
std::vector<std::string> FindFiles(const std::string& directory, const std::string& pattern);

// directory, "/" and name.
std::string JoinPath(const std::string& directory, const std::string& name);
