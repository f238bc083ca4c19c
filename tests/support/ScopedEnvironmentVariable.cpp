/*
 * Reads a variable's old value before changing it and writes that value back in the destructor.
 */
#include "support/ScopedEnvironmentVariable.h"

#include <cstdlib>

namespace brelt::testing {

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied at once, as setenv may invalidate getenv's pointer; saved_ stays empty only for an
  // unset variable.
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace brelt::testing
