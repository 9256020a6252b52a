// Drops one capability from the effective set of the calling thread for the
// lifetime of the object, so that a test running as root can see what the
// kernel refuses without it. The capability stays permitted and comes back
// when the object goes.
#pragma once

class TWithoutCapability {
public:
    explicit TWithoutCapability(int capability);
    ~TWithoutCapability();
    TWithoutCapability(const TWithoutCapability&) = delete;
    TWithoutCapability& operator=(const TWithoutCapability&) = delete;

    // False when the capability was not effective to begin with or could not
    // be dropped; nothing changed then.
    bool Dropped() const { return dropped_; }

private:
    int capability_;
    bool dropped_ = false;
};
