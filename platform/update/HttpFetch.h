#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::update {

// One HTTPS download on a worker thread of its own; the result is delivered on the main loop.
//
// Only https is spoken, for the first request and for every redirect; the server's certificate and
// host name are verified against the system's trusted authorities. The body is capped: a download
// that grows past `maximumBytes` is stopped. A connection that cannot be made within the connect
// timeout, or a transfer that has not finished within the total timeout, fails.
struct HttpRequest {
    std::string url;
    uint64_t maximumBytes = 0;
    double connectTimeout = 10;
    double totalTimeout = 60;
    // When set, the body is written to this file (made with mode 0600, truncated) instead of memory.
    std::string destinationPath;
};

struct HttpResult {
    bool ok = false;
    // The body (empty when it went to a file).
    std::string body;
    uint64_t receivedBytes = 0;
    long status = 0;
    std::string error;
};

class HttpFetch : public std::enable_shared_from_this<HttpFetch> {
public:
    using Completion = std::function<void(const HttpResult&)>;

    // Starts the download. `completion` runs on the main loop, once, unless the fetch is cancelled or
    // destroyed first. Keep the returned object for as long as the result is wanted.
    static std::shared_ptr<HttpFetch> start(HttpRequest request, Completion completion);

    // Stops the transfer; the completion will not run. Waits for the worker to notice (at most a
    // fraction of a second).
    void cancel();
    ~HttpFetch();

    // Trust only the certificates in this PEM file (tests with a server of their own); empty restores
    // the system's authorities.
    static void setTrustedCertificateFileForTesting(std::string path);

    HttpFetch(const HttpFetch&) = delete;
    HttpFetch& operator=(const HttpFetch&) = delete;

private:
    HttpFetch(HttpRequest request, Completion completion);
    void run();

    HttpRequest request_;
    Completion completion_;
    std::atomic<bool> cancelled_{false};
    std::thread worker_;
};

}  // namespace platform::update
