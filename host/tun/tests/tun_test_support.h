#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "host/tun/pipe_io.h"
#include "host/tun/tun_allowlist.h"

namespace orvanel::tun {

// The check's verdict by name in test failures.
inline void PrintTo(TunDocumentVerdict verdict, std::ostream* out) {
    switch (verdict) {
        case TunDocumentVerdict::admitted:
            *out << "admitted";
            return;
        case TunDocumentVerdict::pastTheCeiling:
            *out << "past the ceiling";
            return;
        case TunDocumentVerdict::notTheWritersLayout:
            *out << "not the writer's layout";
            return;
        case TunDocumentVerdict::failsTheAllowlist:
            *out << "fails the allowlist";
            return;
        case TunDocumentVerdict::nodeOutsideTheRules:
            *out << "node outside the rules";
            return;
        case TunDocumentVerdict::notTheWritersText:
            *out << "not the writer's text";
            return;
    }
    *out << "verdict " << static_cast<int>(verdict);
}

}  // namespace orvanel::tun

namespace orvanel::tun::testing {

// Bytes from text such as "4e 52 54 31": pairs of hexadecimal digits, spaces ignored.
inline std::string FromHex(const std::string& hex) {
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (c == ' ') continue;
        digits.push_back(c);
        if (digits.size() == 2) {
            out.push_back(static_cast<char>(std::stoi(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return out;
}

inline std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A connection over fixed input that records what is written and how far it was read. The
// input arrives in chunks of at most `chunk` bytes, so partial transfers are exercised.
class ScriptedConnection : public PipeConnection {
public:
    explicit ScriptedConnection(std::string input, std::optional<std::uint32_t> peer = 42,
                                std::size_t chunk = 5)
        : _input(std::move(input)), _peer(peer), _chunk(chunk) {}

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t step = std::min({count, _chunk, _input.size() - consumed});
        for (std::size_t i = 0; i < step; ++i) buffer[i] = static_cast<std::uint8_t>(_input[consumed + i]);
        consumed += step;
        return step;
    }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override {
        if (writeLimit && written.size() >= *writeLimit) return 0;
        std::size_t step = std::min(count, _chunk);
        if (writeLimit) step = std::min(step, *writeLimit - written.size());
        written.append(reinterpret_cast<const char*>(data), step);
        if (writeLog) writeLog->append(reinterpret_cast<const char*>(data), step);
        return step;
    }
    std::optional<std::uint32_t> PeerProcessId() override { return _peer; }

    std::size_t consumed = 0;
    std::string written;
    std::optional<std::size_t> writeLimit;
    std::string* writeLog = nullptr;  // also receives the writes; outlives the connection

private:
    std::string _input;
    std::optional<std::uint32_t> _peer;
    std::size_t _chunk;
};

}  // namespace orvanel::tun::testing
