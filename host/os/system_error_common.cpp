/*
 * Builds a failure with the system's text for its code; code 0 still fails.
 */
#include "host/os/system_error.h"

namespace orvanel::os {

OsStatus OsStatus::FromCode(std::uint32_t code) {
    return OsStatus(code, SystemErrorText(code));
}

}  // namespace orvanel::os
