// A temporary directory that exists for the lifetime of the object and is
// removed with everything in it afterwards.
#pragma once

#include <string>

class TTempDir {
public:
    // Creates a fresh directory under $TMPDIR (or /tmp) named after the prefix.
    explicit TTempDir(const std::string& prefix = "ostrevin-test");
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return Dir; }
    // Path + "/" + name.
    std::string File(const std::string& name) const;
    std::string operator/(const std::string& name) const { return File(name); }
    // Lets other users (the database servers' accounts) reach entries inside.
    void AllowTraverse() const;

private:
    std::string Dir;
    int OwnerPid;
};
