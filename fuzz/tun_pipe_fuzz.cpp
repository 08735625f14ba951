// The TUN pipe's decoders over arbitrary bytes: the two header decoders (an accepted header
// re-encodes to the same bytes), one request served over an in-memory connection (never read
// past its input, exactly one response written) and the document checks (whatever the
// structural check accepts also passes the substring allowlist, as the service applies both,
// and its last step, equality, never refuses what the steps before let through).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/tun/pipe_io.h"
#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"
#include "host/tun/tun_request_handler.h"

namespace {

using namespace orvanel::tun;

class MemoryConnection final : public PipeConnection {
public:
    MemoryConnection(const std::uint8_t* data, std::size_t size) : _data(data), _size(size) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t step = std::min(count, _size - _read);
        if (step > 0) std::memcpy(buffer, _data + _read, step);
        _read += step;
        return step;
    }
    std::size_t Write(const std::uint8_t* data, std::size_t count) override {
        written.append(reinterpret_cast<const char*>(data), count);
        return count;
    }
    std::optional<std::uint32_t> PeerProcessId() override { return 42; }
    std::size_t ReadCount() const { return _read; }
    std::string written;

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _read = 0;
};

class Target final : public TunRequestTarget {
public:
    std::mutex& StateMutex() override { return _mutex; }
    bool CoreRunning() override { return _running; }
    void StopCore() override { _running = false; }
    TunStartResult StartCore(const std::string& configuration, std::uint32_t) override {
        if (!PassesTunAllowlist(configuration)) std::abort();
        _running = configuration.size() % 2 == 0;
        return {_running, _running ? "" : "The privileged TUN Core failed to start."};
    }

private:
    std::mutex _mutex;
    bool _running = false;
};

void CheckHeaders(const std::uint8_t* data, std::size_t size) {
    if (size < kTunHeaderSize) return;
    const std::span<const std::uint8_t, kTunHeaderSize> bytes(data, kTunHeaderSize);
    if (const auto request = DecodeRequestHeader(bytes)) {
        if (std::memcmp(EncodeRequestHeader(*request).data(), data, kTunHeaderSize) != 0) std::abort();
    }
    if (const auto response = DecodeResponseHeader(bytes)) {
        if (std::memcmp(EncodeResponseHeader(*response).data(), data, kTunHeaderSize) != 0) std::abort();
    }
}

void CheckServedRequest(const std::uint8_t* data, std::size_t size) {
    MemoryConnection pipe(data, size);
    Target target;
    HandleServiceRequest(
        pipe, [](PipeConnection&, std::uint32_t pid) { return pid % 3 != 0; }, target);
    if (pipe.ReadCount() > size || pipe.written.size() < kTunHeaderSize) std::abort();
    const std::span<const std::uint8_t, kTunHeaderSize> header(
        reinterpret_cast<const std::uint8_t*>(pipe.written.data()), kTunHeaderSize);
    const auto response = DecodeResponseHeader(header);
    if (!response || pipe.written.size() != kTunHeaderSize + response->messageLength) std::abort();
}

void CheckDocument(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const TunDocumentVerdict verdict = CheckTunDocument(text);
    // An admitted document is one the application writes: it passes the substring test, is
    // JSON and nothing else (the core reads all of it).
    if (verdict == TunDocumentVerdict::admitted && (!PassesTunAllowlist(text) || !nlohmann::json::accept(text)))
        std::abort();
    // What the writer's layout reads and the node rules admit, the writer writes as it stands.
    if (verdict == TunDocumentVerdict::notTheWritersText) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckHeaders(data, size);
    CheckServedRequest(data, size);
    CheckDocument(data, size);
    return 0;
}
