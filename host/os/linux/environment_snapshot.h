#pragma once

#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvanel::os::linux_backend {

// A copy of this process's environment, taken before a child is started and handed to
// execve. Between fork (or vfork) and exec the child must not read `environ`: a setenv on
// another of the owner's threads may move the array and free the old one meanwhile, and
// after vfork the child reads it in the owner's own memory.
class EnvironmentSnapshot {
public:
    EnvironmentSnapshot() {
        for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            _strings.emplace_back(*entry);
        _pointers.reserve(_strings.size() + 1);
        for (auto& text : _strings) _pointers.push_back(text.data());
        _pointers.push_back(nullptr);
    }
    EnvironmentSnapshot(const EnvironmentSnapshot&) = delete;
    EnvironmentSnapshot& operator=(const EnvironmentSnapshot&) = delete;

    char* const* Get() const { return _pointers.data(); }

private:
    std::vector<std::string> _strings;
    std::vector<char*> _pointers;
};

}  // namespace orvanel::os::linux_backend
