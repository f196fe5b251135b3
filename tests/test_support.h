// Small helpers shared by the tests.
#pragma once

#include <cstdlib>
#include <string>

namespace kiln::testing_support {

// Sets an environment variable for the lifetime of the guard and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_old_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_old_ = false;
};

// The developer override under which fatal errors return to their caller.
struct FatalErrorsReturn : ScopedEnv {
  FatalErrorsReturn() : ScopedEnv("FUCK_KILN", "1") {}
};

}  // namespace kiln::testing_support
