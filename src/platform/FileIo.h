// Writing to a file descriptor.
#pragma once

#include <string_view>

// Writes every byte, retrying short writes and interrupted calls. False on
// failure, with errno telling why.
bool WriteAll(int fd, std::string_view bytes);
