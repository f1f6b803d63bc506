#pragma once
// The process's handle table. Every kernel-side object a HANDLE names (threads, events,
// mutexes, mappings, processes, files, devices, find searches) is an ce::Object kept here.
// Handle values are never reused within a process, so a stale handle fails cleanly.
#include <memory>

#include "ce/types.h"

namespace ce {

class Object {
public:
    virtual ~Object() = default;
    // Called once when the handle naming this object is closed, before it leaves the
    // table; threads still using the object hold their own reference.
    virtual void on_close() {}
};

HANDLE insert_handle(std::shared_ptr<Object> object);
std::shared_ptr<Object> lookup_handle(HANDLE handle);
// Removes the handle; returns the object it named (null when unknown).
std::shared_ptr<Object> remove_handle(HANDLE handle);

template <class T>
std::shared_ptr<T> lookup_as(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

}  // namespace ce

// Closes any handle of the table; ERROR_INVALID_HANDLE when it names nothing.
BOOL CloseHandle(HANDLE handle);
