// Where the running executable lives.
#pragma once

#include <string>

// The full path of the running executable, read from /proc/self/exe; empty
// text when the kernel does not tell.
std::string ExecutablePath();
// The directory of the running executable with its trailing "/", read from
// /proc/self/exe; empty text when the kernel does not tell.
std::string ExecutableDirectory();
