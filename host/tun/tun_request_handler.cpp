/*
 * Serves one TUN pipe request and decides who may make it. HandleServiceRequest reads the fixed
 * header, decodes it, verifies the client, reads the payload, then runs the command against the
 * target under its state mutex and writes one response. Each step that fails answers at once, and
 * the later steps never run. VerifyPipeClient is one such check: it accepts a client only when the
 * pipe's peer is the process the header names and its executable's digest equals the service's
 * own.
 */
#include "host/tun/tun_request_handler.h"

#include "core/config_generator/xray_documents.h"
#include "host/os/file_hash.h"
#include "host/tun/tun_allowlist.h"
#include "host/tun/tun_frames.h"
#include "host/tun/tun_messages.h"

namespace orvanel::tun {

bool VerifyPipeClient(PipeConnection& pipe, std::uint32_t clientPid, const PipeClientImages& images) {
    const auto peer = pipe.PeerProcessId();
    // The pipe's own view of the peer must match the header's id, so a client cannot name another
    // process.
    if (!peer || *peer != clientPid) return false;
    const std::filesystem::path clientImage = images.processImage(clientPid);
    if (clientImage.empty()) return false;
    const std::string clientDigest = os::HashFileSha256(clientImage);
    // An unreadable client image fails here; an unreadable own image gives an empty digest that
    // cannot equal the non-empty client digest.
    if (clientDigest.empty()) return false;
    const std::filesystem::path ownImage = images.ownImage();
    return !ownImage.empty() && os::HashFileSha256(ownImage) == clientDigest;
}

void HandleServiceRequest(PipeConnection& pipe, const PipeClientVerifier& verify, TunRequestTarget& target) {
    HeaderBytes headerBytes{};
    // A short read is answered like an unverified client.
    if (!ReadPipeExactly(pipe, headerBytes.data(), headerBytes.size())) {
        WritePipeResponse(pipe, false, false, kUnauthorized);
        return;
    }
    const auto header = DecodeRequestHeader(headerBytes);
    // A bad magic, an oversized length and a failed verification get the same answer.
    if (!header || !verify(pipe, header->clientPid)) {
        WritePipeResponse(pipe, false, false, kUnauthorized);
        return;
    }

    // A start announcing more than the longest TUN document the application writes is refused
    // as the document check would refuse it, before a byte of the payload is read or any
    // memory is set aside for it.
    if (header->command == static_cast<std::uint32_t>(TunCommand::start) &&
        header->payloadLength > xray::kMaxTunDocumentSize) {
        // The lock is taken because CoreRunning is only called with the target's mutex held.
        std::lock_guard lock(target.StateMutex());
        WritePipeResponse(pipe, false, target.CoreRunning(), kRejectedByAllowlist);
        return;
    }

    // The length is bounded by now: a start by kMaxTunDocumentSize, other commands by
    // kMaxTunPayload. Status and stop payloads are read but unused.
    std::string payload(header->payloadLength, '\0');
    if (!payload.empty() &&
        !ReadPipeExactly(pipe, reinterpret_cast<std::uint8_t*>(payload.data()), payload.size())) {
        // `running` is false here because the target was never consulted.
        WritePipeResponse(pipe, false, false, kIncompleteRequest);
        return;
    }

    std::lock_guard lock(target.StateMutex());
    const bool running = target.CoreRunning();
    bool ok = false;
    bool runningAfter = running;
    // The allowlist refusal is the default, so a start whose document fails the check and an
    // unknown command both answer not ok, with `running` unchanged.
    std::string message(kRejectedByAllowlist);
    switch (header->command) {
        case static_cast<std::uint32_t>(TunCommand::status):
            ok = true;
            message.clear();
            break;
        case static_cast<std::uint32_t>(TunCommand::stop):
            target.StopCore();
            ok = true;
            // A stop always answers ok with no core running.
            runningAfter = false;
            message.clear();
            break;
        case static_cast<std::uint32_t>(TunCommand::start):
            if (ValidateTunDocument(payload)) {
                TunStartResult result = target.StartCore(payload, header->clientPid);
                // `running` follows the start's outcome: a failed start reports false.
                ok = runningAfter = result.ok;
                message = result.ok ? std::string() : std::move(result.message);
            }
            break;
        default:
            break;
    }
    // A start may have taken most of the request's time: the answer gets a deadline of its own.
    pipe.RenewDeadline();
    WritePipeResponse(pipe, ok, runningAfter, message);
}

}  // namespace orvanel::tun
