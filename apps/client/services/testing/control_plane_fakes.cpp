/*
 * Logs each probed lease id to the shared list and always answers a 1234 duration.
 */
#include "apps/client/services/testing/control_plane_fakes.h"

namespace orvanel::fakes {

QCoro::Task<std::optional<ProbeDuration>> FakeProbe::probe(VlessNodeLease lease) const {
    probed->push_back(lease.id);
    co_return ProbeDuration(1234);
}

}  // namespace orvanel::fakes
