// orvanel_manifest_signer --key <private-key.pem> --key-id <id> --payload <payload.json> [--padded]
//
// Writes the compact envelope {"key_id","payload","signature"} to standard output. The
// payload file's bytes are signed exactly as they are (write it compact, without a final
// newline, if the envelope is to match a documented payload byte for byte); they must be
// UTF-8 JSON holding an object.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "core/app_core/json.h"
#include "core/app_core/utf8.h"
#include "core/bootstrap/signing/envelope_signer.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kInputError = 1;

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int usage() {
    std::cerr
        << "usage: orvanel_manifest_signer --key <private-key.pem> --key-id <id> --payload <payload.json> "
           "[--padded]\n";
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    bool padded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--padded") {
            padded = true;
        } else if ((name == "--key" || name == "--key-id" || name == "--payload") && i + 1 < argc) {
            options[name] = argv[++i];
        } else {
            return usage();
        }
    }
    if (options.size() != 3 || options["--key-id"].empty()) return usage();

    const auto pem = readFile(options["--key"]);
    if (!pem) {
        std::cerr << "cannot read the key file\n";
        return kInputError;
    }
    const auto payload = readFile(options["--payload"]);
    if (!payload) {
        std::cerr << "cannot read the payload file\n";
        return kInputError;
    }
    if (!orvanel::isValidUtf8(*payload)) {
        std::cerr << "the payload is not UTF-8\n";
        return kInputError;
    }
    const auto json = orvanel::parseJson(*payload);
    if (!json || !json->is_object()) {
        std::cerr << "the payload is not a JSON object\n";
        return kInputError;
    }

    try {
        const auto key = orvanel::ManifestSigningKey::fromPem(*pem);
        const auto padding = padded ? orvanel::EnvelopePadding::padded : orvanel::EnvelopePadding::none;
        std::cout << orvanel::signEnvelope(key, options["--key-id"], *payload, padding) << '\n';
    } catch (const std::exception& error) {
        std::cerr << "cannot sign: " << error.what() << '\n';
        return kInputError;
    }
    return 0;
}
