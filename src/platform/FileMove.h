// Moving a file into another directory, replacing a file of the same name
// there.
#pragma once

#include <string>

// Moves source to destination (a full file path) by rename(2); across file
// systems by CopyFileReplacing and then deleting source. True only when the
// file is at destination and gone from source. A copy that was made stays
// when source cannot be deleted.
bool MoveFileReplacing(const std::string& source, const std::string& destination);

// Copies source's bytes, permissions and modification time to destination
// through a temporary file in destination's directory that is flushed to the
// disk and renamed over destination. Destination is untouched on failure.
bool CopyFileReplacing(const std::string& source, const std::string& destination);
