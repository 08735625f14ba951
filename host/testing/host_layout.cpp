/*
 * Builds each test's copy of the host's directory by copying the files named by the ORVANEL_*
 * macros into a fresh temporary directory.
 */
#include "host/testing/host_layout.h"

#include <filesystem>
#include <stdexcept>

namespace orvanel::testing {

namespace fs = std::filesystem;

HostLayout::HostLayout(Parts parts) {
    // Without a temporary directory there is nowhere to copy, so construction throws at once.
    if (!_temporary.isValid()) throw std::runtime_error("no temporary directory for the host layout");
    _directory = (fs::path(_temporary.path().toStdString()) / "host copy").string();
    fs::create_directories(fs::path(_directory) / "runtime");
    if (parts.core) fs::copy_file(ORVANEL_STANDIN_CORE, core());
    if (parts.orvanel) fs::copy_file(ORVANEL_HOST_EXECUTABLE, orvanel());
    if (parts.harness) fs::copy_file(ORVANEL_HOST_HARNESS, harness());
}

}  // namespace orvanel::testing
