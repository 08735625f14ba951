/*
 * Runs the built signer executable as a child process and checks its results against the library.
 * A signed envelope, padded or not, must pass ManifestVerifier, and bad arguments or inputs must
 * give exit code 2 for usage and 1 for input. runSigner collects the exit code and trimmed
 * standard output; writeFile puts key and payload bytes in a temporary folder that goes away with
 * the QTemporaryDir.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "core/app_core/failures.h"
#include "core/app_core/json.h"
#include "core/bootstrap/manifest_verifier.h"
#include "core/bootstrap/signing/envelope_signer.h"

namespace orvanel {
namespace {

struct SignerRun {
    int exitCode;
    std::string out;
};

SignerRun runSigner(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ORVANEL_MANIFEST_SIGNER), arguments);
    process.waitForFinished(30000);
    // Trimming drops the newline the signer writes after the envelope, so the output parses and
    // prefix-compares as bare JSON.
    return {process.exitCode(), process.readAllStandardOutput().trimmed().toStdString()};
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    // An ASSERT in a void helper only returns from writeFile; the calling test keeps running.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

TEST(ManifestSignerTest, SignsAPayloadFileThatTheVerifierAccepts) {
    QTemporaryDir dir;
    const auto key = ManifestSigningKey::generate();
    const QString keyPath = dir.filePath("key.pem");
    const QString payloadPath = dir.filePath("payload.json");
    writeFile(keyPath, key.privateKeyPem());
    const std::string payload =
        R"({"schema_version":1,"sequence":3,"brand_id":"orvanel","issued_at":"2030-01-01T00:00:00Z",)"
        R"("soft_expires_at":"2030-01-08T00:00:00Z","hard_expires_at":"2031-01-01T00:00:00Z",)"
        R"("endpoints":[{"id":"a","base_url":"https://a.example/","priority":1,"auth_realm":"r"}]})";
    writeFile(payloadPath, payload);
    // The verifier knows only this run's public key, under the same id passed as --key-id, and the
    // brand "orvanel" that matches brand_id.
    const auto verifier =
        ManifestVerifier::fromKeyMap({{"signing-key", key.publicKeyBase64Url()}}, "orvanel");
    // This instant is after soft_expires_at but before hard_expires_at, and the verifier still
    // accepts the manifest then.
    const Instant now = *parseIso8601("2030-06-01T00:00:00Z");

    for (const bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded" : "unpadded");
        QStringList arguments{"--key", keyPath, "--key-id", "signing-key", "--payload", payloadPath};
        if (padded) arguments << "--padded";
        const SignerRun run = runSigner(arguments);
        ASSERT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out.rfind(R"({"key_id":"signing-key","payload":")", 0), 0u);
        const std::string signature = parseJson(run.out)->at("signature").get<std::string>();
        // A 64-byte signature is 86 base64url characters unpadded, and 88 with two "=" padding
        // characters.
        EXPECT_EQ(signature.size(), padded ? 88u : 86u);
        EXPECT_EQ(verifier.verify(run.out, 3, now).sequence, 3);
    }
}

TEST(ManifestSignerTest, RefusesBadInput) {
    QTemporaryDir dir;
    const QString keyPath = dir.filePath("key.pem");
    const QString payloadPath = dir.filePath("payload.json");
    const QString listPath = dir.filePath("list.json");
    writeFile(keyPath, ManifestSigningKey::generate().privateKeyPem());
    writeFile(payloadPath, "{}");
    writeFile(listPath, "[1]");
    // A file that exists and reads fine but holds JSON, not PEM, so the failure comes from key
    // parsing rather than from reading.
    const QString notAKey = payloadPath;

    // Without --key-id only two options are given, so the count check fails and usage returns 2.
    EXPECT_EQ(runSigner({"--key", keyPath, "--payload", payloadPath}).exitCode, 2);
    // "[1]" is valid JSON but not an object, which is an input error.
    EXPECT_EQ(runSigner({"--key", keyPath, "--key-id", "k", "--payload", listPath}).exitCode, 1);
    EXPECT_EQ(runSigner({"--key", notAKey, "--key-id", "k", "--payload", payloadPath}).exitCode, 1);
    EXPECT_EQ(
        runSigner({"--key", dir.filePath("missing"), "--key-id", "k", "--payload", payloadPath}).exitCode, 1);
}

}  // namespace
}  // namespace orvanel
