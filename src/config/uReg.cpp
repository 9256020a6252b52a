/*
 * Reads typed values from a registry store, one key path at a time. Every read goes through
 * FindValue, which opens the current key and records in missing_ whether the value exists.
 * StringOf and IntegerOf then check the stored type and set missing_ again on a mismatch. The
 * public Read methods catch every exception, and the Def variants return the default whenever
 * missing_ is set after their read.
 */
#include "config/uReg.h"

#include "config/genkey.h"

TRegistryEx::TRegistryEx(std::string keyPath)
    : store_(TRegistryStore::DefaultPath()), keyPath_(std::move(keyPath)) {}

const TRegValue* TRegistryEx::FindValue(const std::string& name) {
    // The true argument lets a plain read create the key when it does not exist.
    if (!store_.OpenKey(keyPath_, true)) {
        missing_ = true;
        return nullptr;
    }
    const TRegValue* value = store_.FindValue(keyPath_, name);
    missing_ = value == nullptr;
    return value;
}

std::string TRegistryEx::StringOf(const std::string& name) {
    const TRegValue* value = FindValue(name);
    // Empty data returns empty text with missing_ still false, whatever the value's type, so an
    // existing empty value counts as present.
    if (!value || value->Data.empty())
        return {};
    if (value->Type != RegSz && value->Type != RegExpandSz) {
        missing_ = true;
        return {};
    }
    // Without a NUL, find gives npos and the whole data is kept.
    return value->Data.substr(0, value->Data.find('\0'));
}

int32_t TRegistryEx::IntegerOf(const std::string& name) {
    const TRegValue* value = FindValue(name);
    if (!value)
        return 0;
    // Data longer than four bytes does not fit the integer and is not read.
    if (value->Type != RegDword || value->Data.size() > 4) {
        missing_ = true;
        return 0;
    }
    uint32_t number = 0;
    // Bytes are joined least significant first, so 0x01 0x02 gives 513; shorter data is
    // zero-extended, and empty data gives 0 as a present value.
    for (std::size_t i = 0; i < value->Data.size(); ++i)
        number |= static_cast<uint32_t>(static_cast<unsigned char>(value->Data[i])) << (8 * i);
    // Stored values of 0x80000000 and above come out negative.
    return static_cast<int32_t>(number);
}

std::string TRegistryEx::ReadString(const std::string& name) {
    try {
        return StringOf(name);
    } catch (...) {
        missing_ = true;
        return {};
    }
}

int32_t TRegistryEx::ReadInteger(const std::string& name) {
    try {
        return IntegerOf(name);
    } catch (...) {
        missing_ = true;
        return 0;
    }
}

bool TRegistryEx::ReadBool(const std::string& name) {
    // False both for a stored 0 and for an unavailable value; only Missing tells them apart.
    return ReadInteger(name) != 0;
}

std::string TRegistryEx::ReadStringDef(const std::string& name, const std::string& def) {
    std::string result = ReadString(name);
    // The read runs first, so missing_ describes this read and not an earlier one.
    return missing_ ? def : result;
}

bool TRegistryEx::ReadBoolDef(const std::string& name, bool def) {
    const bool result = ReadBool(name);
    return missing_ ? def : result;
}

int32_t TRegistryEx::ReadIntegerDef(const std::string& name, int32_t def) {
    const int32_t result = ReadInteger(name);
    return missing_ ? def : result;
}

std::string TRegistryEx::ReadPassword(const std::string& name) {
    try {
        return DecodePassword(ReadString(name));
    } catch (...) {
        missing_ = true;
        return {};
    }
}
