/*
 * Wraps the capget and capset system calls for the calling thread, so that TWithoutCapability can
 * clear one bit of the effective set when it is built and set it again when it is destroyed. The
 * destructor re-reads the current sets and restores only that bit, and only when the constructor's
 * write succeeded.
 */
#include "support/Capability.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct TCapabilitySets {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3] = {};

    bool Read() { return ::syscall(SYS_capget, &Header, Data) == 0; }
    bool Write() { return ::syscall(SYS_capset, &Header, Data) == 0; }
    // A capability number picks a 32-bit word and a bit within it: capability 33 gives word 1, bit
    // 1.
    bool Effective(int capability) const {
        return (Data[capability / 32].effective & (1u << (capability % 32))) != 0;
    }
    void SetEffective(int capability, bool on) {
        const unsigned bit = 1u << (capability % 32);
        auto& word = Data[capability / 32].effective;
        word = on ? (word | bit) : (word & ~bit);
    }
};

} // namespace

// dropped_ stays false when reading fails or the bit is already clear, so the destructor then does
// nothing.
TWithoutCapability::TWithoutCapability(int capability) : capability_(capability) {
    TCapabilitySets sets;
    if (!sets.Read() || !sets.Effective(capability))
        return;
    sets.SetEffective(capability, false);
    dropped_ = sets.Write();
}

TWithoutCapability::~TWithoutCapability() {
    if (!dropped_)
        return;
    TCapabilitySets sets;
    if (sets.Read()) {
        sets.SetEffective(capability_, true);
        sets.Write();
    }
}
