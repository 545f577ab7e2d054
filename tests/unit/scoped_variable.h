// An environment variable set or unset for one scope, for tests.
#pragma once

#include <stdlib.h>

#include <string>

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name)
    {
        const char* old = getenv(name);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        Set(value);
    }
    ~ScopedVariable() { Set(hadOld_ ? old_.c_str() : nullptr); }
    void Set(const char* value)
    {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool hadOld_;
    std::string old_;
};
