// A child for the process helper's tests. Its first argument names what it does:
//   report <file> [...]  reads all of its input, fills its output channels, then writes to
//                        <file> its arguments, its working directory, the size of its input
//                        and a checksum of it, whether it leads its own process group, and
//                        whether SIGPIPE has its default action and no signal is blocked,
//                        one per line
//   exit                 ends at once without reading its input
//   hang                 never reads its input and never ends
//   variable <file> <name>  writes to <file> the value of the environment variable <name>,
//                        or "(unset)"
//   group <file>         starts a grandchild that never ends, writes its id to <file>,
//                        reads its input and never ends
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string ReadAll() {
    std::string text;
    char chunk[65536];
    for (;;) {
        const auto count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) break;
        text.append(chunk, static_cast<std::size_t>(count));
    }
    return text;
}

std::uint64_t Checksum(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "exit") return 3;
    if (mode == "hang") {
        for (;;) ::pause();
    }
    if (argc < 3) return 2;
    if (mode == "group") {
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            for (;;) ::pause();
        }
        if (FILE* file = std::fopen(argv[2], "w")) {
            std::fprintf(file, "%d\n", grandchild);
            std::fclose(file);
        }
        ReadAll();
        for (;;) ::pause();
    }
    if (mode == "variable" && argc == 4) {
        const char* value = std::getenv(argv[3]);
        FILE* file = std::fopen(argv[2], "w");
        if (file == nullptr) return 1;
        std::fputs(value != nullptr ? value : "(unset)", file);
        return std::fclose(file) == 0 ? 0 : 1;
    }
    if (mode != "report") return 2;
    const auto input = ReadAll();
    // More than a pipe holds: this would stall if the output were not drained or discarded.
    const std::string filler(1 << 20, 'x');
    std::fwrite(filler.data(), 1, filler.size(), stdout);
    std::fwrite(filler.data(), 1, filler.size(), stderr);
    char directory[4096] = {};
    if (::getcwd(directory, sizeof directory) == nullptr) return 4;
    FILE* file = std::fopen(argv[2], "w");
    if (file == nullptr) return 5;
    for (int i = 0; i < argc; ++i) std::fprintf(file, "arg:%s\n", argv[i]);
    std::fprintf(file, "cwd:%s\n", directory);
    std::fprintf(file, "size:%zu\n", input.size());
    std::fprintf(file, "sum:%llu\n", static_cast<unsigned long long>(Checksum(input)));
    std::fprintf(file, "group leader:%d\n", ::getpgrp() == ::getpid() ? 1 : 0);
    struct sigaction pipeAction {};
    sigset_t blocked;
    const bool defaultSignals =
        ::sigaction(SIGPIPE, nullptr, &pipeAction) == 0 && pipeAction.sa_handler == SIG_DFL &&
        ::sigprocmask(SIG_SETMASK, nullptr, &blocked) == 0 && ::sigisemptyset(&blocked);
    std::fprintf(file, "default signals:%d\n", defaultSignals ? 1 : 0);
    std::fclose(file);
    return 0;
}
