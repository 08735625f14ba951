#pragma once

#include <QByteArray>
#include <cstddef>
#include <string>
#include <vector>

namespace orvanel {

// A buffer for key material or plaintext that is wiped when it goes out of scope.
class SecretBytes {
public:
    explicit SecretBytes(std::size_t size = 0) : _bytes(size) {}
    SecretBytes(const char* data, std::size_t size) : _bytes(data, data + size) {}
    ~SecretBytes();
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() noexcept { return _bytes.data(); }
    const unsigned char* data() const noexcept { return _bytes.data(); }
    std::size_t size() const noexcept { return _bytes.size(); }
    void resize(std::size_t size);  // wipes what it cuts off

private:
    std::vector<unsigned char> _bytes;
};

// Wipes a buffer that held a secret (its own copy: a shared QByteArray is detached first).
void wipe(QByteArray& bytes) noexcept;
void wipe(std::string& text) noexcept;

}  // namespace orvanel
