#pragma once

#include <exception>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/platform_contracts/http_transport.h"

namespace orvanel::testing {

// An in-memory transport: scripted answers keyed by method and address, every request
// recorded as it was handed over (headers in order). A request nobody scripted fails the
// test with std::logic_error.
class FakeHttpTransport final : public HttpTransport {
public:
    // Answers every later request to this method and address, replacing an earlier script.
    void answer(ApiHttpMethod method, const std::string& uri, int status, std::string body,
                std::map<std::string, std::vector<std::string>> headers = {}) {
        ApiHttpResponse response;
        response.statusCode = status;
        response.body = std::move(body);
        response.headers = std::move(headers);
        _scripts[{method, uri}] = Step{std::move(response), nullptr};
    }

    void failWith(ApiHttpMethod method, const std::string& uri, std::exception_ptr error) {
        _scripts[{method, uri}] = Step{{}, std::move(error)};
    }

    QCoro::Task<ApiHttpResponse> send(ApiHttpRequest request) const override {
        _requests.push_back(request);
        auto it = _scripts.find({request.method, request.uri});
        if (it == _scripts.end())
            throw std::logic_error("unscripted request: " + std::string(wireVerb(request.method)) + " " +
                                   request.uri);
        const Step step = it->second;
        if (step.error) std::rethrow_exception(step.error);
        co_return step.response;
    }

    const std::vector<ApiHttpRequest>& requests() const { return _requests; }

private:
    struct Step {
        ApiHttpResponse response;
        std::exception_ptr error;
    };
    std::map<std::pair<ApiHttpMethod, std::string>, Step> _scripts;
    mutable std::vector<ApiHttpRequest> _requests;
};

}  // namespace orvanel::testing
