#include "apps/client/application/tests/session_controller_fixture.h"

namespace orvanel::controller_tests {
namespace {

}  // namespace
}  // namespace orvanel::controller_tests
