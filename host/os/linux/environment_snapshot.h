#pragma once

#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace orvanel::os::linux_backend {

// A copy of this process's environment, taken before a child is started and handed to
// execve, so that the child never reads `environ` between fork (or vfork) and exec: a setenv
// on another of the owner's threads may move the array and free the old one meanwhile, and
// after vfork the child would read it in the owner's own memory.
// The copy itself reads `environ` on the owner's thread without a lock (POSIX offers none
// that setenv takes), so a setenv on another thread during the copy still races with it: the
// snapshot narrows the window to the copy, it does not close it. Only test code of ours
// changes the environment.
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
