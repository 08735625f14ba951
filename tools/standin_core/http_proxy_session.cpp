/*
 * Serves one HTTP proxy client. It reads the request head, then either opens a CONNECT tunnel or
 * rewrites one absolute-form request into origin form, and hands both sockets to relay. Bytes read
 * past the head go to the destination first, so a request body or early TLS bytes are kept.
 * Failures before the destination is reached answer with a bodiless status line and close.
 */
#include "tools/standin_core/http_proxy_session.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "tools/standin_core/relay.h"

namespace orvanel::standin {
namespace {

// Once the buffer passes this size without a blank line, the client is refused with 431.
constexpr std::size_t kMaxHead = 64 * 1024;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Every piece between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // For example, "a,,b" split on ',' gives "a", "" and "b". Text without the separator gives one
    // piece, so the result always has at least one element.
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(separator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

bool isHopByHop(std::string_view name) {
    // These headers are dropped from a forwarded request. Connection is replaced with "close"
    // further down.
    const auto lower = lowered(trimmed(name));
    return lower == "connection" || lower == "proxy-connection" || lower == "keep-alive" ||
           lower == "proxy-authorization";
}

void refuse(Socket& client, std::string_view statusLine) {
    // Content-Length 0 lets the client read the status as a complete answer before the close.
    client.sendAll(std::string(statusLine) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    client.closeGracefully();
}

void forward(Socket client, const HostPort& target, const std::string& firstBytes, bool tunnel,
             const ForwardingOptions& options) {
    // The delay is zero in every mode but slow.
    std::this_thread::sleep_for(options.upstreamDelay);
    auto upstream = Socket::connectTo(target.host, target.port);
    if (!upstream) return refuse(client, "HTTP/1.1 502 Bad Gateway");
    // Only a tunnel gets this 200 line; a plain request's answer comes from the origin through the
    // relay.
    if (tunnel && !client.sendAll("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    relay(std::move(client), std::move(upstream), firstBytes);
}

}  // namespace

void serveHttpProxyClient(Socket client, const ForwardingOptions& options) {
    std::string buffer;
    std::size_t headEnd = std::string::npos;
    char chunk[16 * 1024];
    // The size is checked before each read, so a head can reach kMaxHead plus one chunk before it
    // is refused.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHead) return refuse(client, "HTTP/1.1 431 Request Header Fields Too Large");
        const long count = client.receive(chunk, sizeof chunk);
        // Zero or an error means the client went away, so nothing is answered.
        if (count <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(count));
    }
    const std::string_view head = std::string_view(buffer).substr(0, headEnd);
    const std::string rest = buffer.substr(headEnd + 4);

    // Splitting on LF and then stripping a trailing CR accepts both CRLF and bare LF line ends.
    auto lines = split(head, '\n');
    for (auto& line : lines) {
        if (line.ends_with('\r')) line.remove_suffix(1);
    }
    const auto requestLine = split(lines.front(), ' ');
    // Doubled or extra spaces give more than three pieces, and the request is refused.
    if (requestLine.size() != 3) return refuse(client, "HTTP/1.1 400 Bad Request");
    const auto method = requestLine[0];
    const auto target = requestLine[1];
    const auto version = requestLine[2];

    if (method == "CONNECT") {
        // CONNECT has no default port: "example.org:443" passes, while "example.org" is refused.
        const auto hostPort = parseHostPort(target);
        if (!hostPort) return refuse(client, "HTTP/1.1 400 Bad Request");
        return forward(std::move(client), *hostPort, rest, true, options);
    }

    if (!lowered(target).starts_with("http://")) return refuse(client, "HTTP/1.1 400 Bad Request");
    const auto afterScheme = target.substr(7);
    const auto authority = afterScheme.substr(0, std::min(afterScheme.find_first_of("/?#"), afterScheme.size()));
    const auto hostPort = parseHostPort(authority, 80);
    if (!hostPort) return refuse(client, "HTTP/1.1 400 Bad Request");
    std::string originForm(afterScheme.substr(authority.size()));
    if (const auto fragment = originForm.find('#'); fragment != std::string::npos) originForm.resize(fragment);
    if (!originForm.starts_with('/')) originForm.insert(0, "/");

    std::string forwarded = std::string(method) + ' ' + originForm + ' ' + std::string(version) + "\r\n";
    bool hasHost = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // A line without a colon counts wholly as its name and is forwarded unchanged unless that
        // name is hop-by-hop.
        const auto name = lines[i].substr(0, lines[i].find(':'));
        if (isHopByHop(name)) continue;
        if (lowered(trimmed(name)) == "host") hasHost = true;
        forwarded.append(lines[i]).append("\r\n");
    }
    // When the client sent no Host, the target's authority supplies it.
    if (!hasHost) forwarded.append("Host: ").append(authority).append("\r\n");
    // One request per connection keeps the relay a plain byte pipe.
    forwarded += "Connection: close\r\nVia: 1.1 orvanel-standin\r\n\r\n";
    // The rewritten head, plus any body bytes already read, reaches the origin before relaying
    // starts.
    forward(std::move(client), *hostPort, forwarded + rest, false, options);
}

}  // namespace orvanel::standin
