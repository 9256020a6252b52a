/*
 * Keeps two collections of handles. all_ owns every Handle ever allocated for the table's whole
 * lifetime, while live_ holds only those not yet freed. find accepts an address only if it is in
 * live_ and has the right type, so a freed handle's address is rejected even though its memory is
 * still valid. Freeing a handle first frees, recursively, every live handle whose parent it is.
 */
#include "Handles.h"

namespace fakeodbc {

Handle* HandleTable::allocate(SQLSMALLINT type, Handle* parent) {
    all_.push_back(std::make_unique<Handle>());
    Handle* handle = all_.back().get();
    handle->type = type;
    handle->parent = parent;
    live_.insert(handle);
    return handle;
}

Handle* HandleTable::find(void* address, SQLSMALLINT type) const {
    // The address is only compared and never dereferenced unless live_ contains it, so passing an
    // arbitrary pointer is harmless.
    auto found = live_.find(static_cast<Handle*>(address));
    if (found == live_.end() || (*found)->type != type) {
        return nullptr;
    }
    return *found;
}

void HandleTable::release(Handle* handle) {
    // Children are freed before the parent, and release recurses, so a whole tree of handles below
    // the parent is removed as well.
    releaseChildren(handle);
    live_.erase(handle);
}

void HandleTable::releaseChildren(Handle* parent) {
    std::vector<Handle*> children;
    // The children are collected first, because release erases entries from live_, and that would
    // invalidate this loop's iterator.
    for (Handle* handle : live_) {
        if (handle->parent == parent) {
            children.push_back(handle);
        }
    }
    for (Handle* child : children) {
        release(child);
    }
}

bool HandleTable::hasChildren(const Handle* parent) const {
    for (Handle* handle : live_) {
        if (handle->parent == parent) {
            return true;
        }
    }
    return false;
}

int HandleTable::liveCount(SQLSMALLINT type) const {
    int count = 0;
    for (Handle* handle : live_) {
        count += handle->type == type ? 1 : 0;
    }
    return count;
}

std::vector<Handle*> HandleTable::executing() const {
    std::vector<Handle*> found;
    // The scan runs over all_, so handles that have already been freed are examined too.
    for (const auto& handle : all_) {
        if (handle->executing) {
            found.push_back(handle.get());
        }
    }
    return found;
}

} // namespace fakeodbc
