// TRegistryEx: reads settings below HKEY_LOCAL_MACHINE from the registry
// store and never throws. After each read Missing tells whether the value was
// absent or not readable as the requested type, so that callers can fall back
// to a default.
#pragma once

#include <cstdint>
#include <string>

#include "platform/RegistryStore.h"

class TRegistryEx {
public:
    // keyPath starts with "\", e.g. "\Software\Quintarre\Velmora\". The store
    // is loaded from TRegistryStore::DefaultPath() as it reads now.
    explicit TRegistryEx(std::string keyPath);

    const std::string& KeyPath() const { return keyPath_; }
    bool Missing() const { return missing_; }
    void SetKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }

    // A REG_SZ or REG_EXPAND_SZ value (not expanded), cut at its first NUL;
    // empty text when unavailable.
    std::string ReadString(const std::string& name);
    std::string ReadStringDef(const std::string& name, const std::string& def);
    // A REG_DWORD value is true when not 0; false when unavailable.
    bool ReadBool(const std::string& name);
    bool ReadBoolDef(const std::string& name, bool def);
    // A REG_DWORD value; 0 when unavailable.
    int32_t ReadInteger(const std::string& name);
    int32_t ReadIntegerDef(const std::string& name, int32_t def);
    // DecodePassword of ReadString; Missing as ReadString left it.
    std::string ReadPassword(const std::string& name);

private:
    // Opens KeyPath (creating it when absent) and finds the value; sets
    // Missing. A key that can be neither opened nor created counts as missing.
    const TRegValue* FindValue(const std::string& name);
    std::string StringOf(const std::string& name);
    int32_t IntegerOf(const std::string& name);

    TRegistryStore store_;
    std::string keyPath_;
    bool missing_ = false;
};
