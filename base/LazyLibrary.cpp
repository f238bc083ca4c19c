/*
 * Opens shared libraries on demand and resolves their symbols through one mutex-guarded table,
 * where whichever call comes first does the load and later ones reuse its handle or its stored
 * error.
 */
#include "base/LazyLibrary.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace brelt {

const LazyLibrary::Loaded& LazyLibrary::loaded() const {
  // One load per library name for the whole program; a failed load is not tried again.
  static std::mutex mutex;
  static std::map<std::string, Loaded> libraries;
  const std::lock_guard lock(mutex);
  auto [entry, inserted] = libraries.try_emplace(soname_);
  if (inserted) {
    entry->second.handle = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (entry->second.handle == nullptr) {
      const char* why = ::dlerror();
      entry->second.error = std::string(soname_) + " could not be loaded: " + (why != nullptr ? why : "unknown error");
    }
  }
  // The reference stays good after the lock is released: map nodes do not move, and an entry is
  // neither erased nor changed once it is filled.
  return entry->second;
}

void* LazyLibrary::symbol(const char* name) const {
  const Loaded& library = loaded();
  return library.handle != nullptr ? ::dlsym(library.handle, name) : nullptr;
}

std::optional<std::string> LazyLibrary::loadError() const {
  const Loaded& library = loaded();
  if (library.handle == nullptr) return library.error;
  return std::nullopt;
}

}  // namespace brelt
