/*
 * Runs one HTTPS request with libcurl on a worker thread of its own and hands the result to a
 * completion on the main run loop. start does libcurl's global set-up once, makes the object and
 * starts run on the worker. run streams the body through writeBody into memory or into a file,
 * under a size cap and a cancel flag that progress checks. cancel sets that flag and joins the
 * worker, and the destructor calls it, so the completion is posted only while the object has not
 * been cancelled.
 */
#include "platform/update/HttpFetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/foundation/ProgramIdentity.h"
#include "platform/runloop/RunLoop.h"

namespace platform::update {

namespace {

// Function-local statics, so the mutex and the path exist on first use whatever the order of
// static initialisation.
std::mutex& trustMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& trustedCertificateFile() {
    static std::string path;
    return path;
}

// State shared by writeBody and progress for one transfer: the body goes to fd when it is open,
// else to memory; a maximum of 0 means no cap, and the two flags let run tell why a write stopped
// the transfer.
struct Sink {
    std::string* memory = nullptr;
    int fd = -1;
    uint64_t received = 0;
    uint64_t maximum = 0;
    bool overCap = false;
    bool writeFailed = false;
    const std::atomic<bool>* cancelled = nullptr;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<Sink*>(userData);
    const size_t bytes = size * count;
    // Returning 0 makes libcurl abort with a write error. With maximum 1000 and 900 received, a
    // 200-byte chunk is refused whole, so nothing past the cap is stored.
    if (sink->maximum > 0 && sink->received + bytes > sink->maximum) {
        sink->overCap = true;
        return 0;
    }
    if (sink->fd >= 0) {
        size_t done = 0;
        // write may take only part of the buffer, so it loops until every byte is out; a return of
        // zero or an error stops the transfer.
        while (done < bytes) {
            const ssize_t n = ::write(sink->fd, data + done, bytes - done);
            if (n <= 0) {
                sink->writeFailed = true;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
    } else if (sink->memory) {
        sink->memory->append(data, bytes);
    }
    sink->received += bytes;
    return bytes;
}

int progress(void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* sink = static_cast<Sink*>(userData);
    // A non-zero return aborts the transfer, so a cancel takes effect at the next progress call
    // even while no data arrives.
    return sink->cancelled->load() ? 1 : 0;
}

// For example 2.5 gives 2500; zero or a negative value gives 0, which leaves libcurl's default in
// place.
long milliseconds(double seconds) { return seconds > 0 ? static_cast<long>(seconds * 1000) : 0; }

}  // namespace

void HttpFetch::setTrustedCertificateFileForTesting(std::string path) {
    std::lock_guard lock(trustMutex());
    trustedCertificateFile() = std::move(path);
}

std::shared_ptr<HttpFetch> HttpFetch::start(HttpRequest request, Completion completion) {
    static std::once_flag once;
    // libcurl's global set-up is not thread-safe, so it happens here, on the caller's thread.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<HttpFetch> fetch(new HttpFetch(std::move(request), std::move(completion)));
    fetch->worker_ = std::thread([raw = fetch.get()] { raw->run(); });
    return fetch;
}

HttpFetch::HttpFetch(HttpRequest request, Completion completion)
    : request_(std::move(request)), completion_(std::move(completion)) {}

HttpFetch::~HttpFetch() { cancel(); }

void HttpFetch::cancel() {
    cancelled_ = true;
    // The worker itself skips the join, since a thread joining itself throws.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void HttpFetch::run() {
    HttpResult result;
    Sink sink;
    sink.memory = &result.body;
    sink.maximum = request_.maximumBytes;
    sink.cancelled = &cancelled_;

    CURL* curl = curl_easy_init();
    if (!curl) {
        result.error = "the network library could not be started";
    } else {
        if (!request_.destinationPath.empty()) {
            // O_NOFOLLOW refuses a symbolic link at the destination, O_TRUNC empties an existing
            // file, and a new file is readable and writable by its owner only.
            sink.fd = ::open(request_.destinationPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                             0600);
            sink.memory = nullptr;
        }
        std::string caFile;
        {
            std::lock_guard lock(trustMutex());
            // Copied under the lock, so a later call of the test hook cannot change the path
            // during this transfer.
            caFile = trustedCertificateFile();
        }
        char errorBuffer[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(curl, CURLOPT_URL, request_.url.c_str());
        // Only https is allowed, for the first request and for each of at most five redirects,
        // with the peer's certificate and host name verified.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) {
            curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
            // With a certificate file set, the default folder of certificates is cleared, so only
            // that file is trusted.
            curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
        }
        // NOSIGNAL keeps libcurl from using signals on this worker thread; FAILONERROR turns an
        // HTTP status of 400 or more into an error.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request_.connectTimeout));
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, milliseconds(request_.totalTimeout));
        if (request_.maximumBytes > 0) {
            // This stops early when the server declares a larger size; writeBody's check covers
            // bodies whose size is not declared.
            curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request_.maximumBytes));
        }
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        const std::string userAgent = ProgramIdentity::current().name;
        curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());

        CURLcode code = CURLE_OK;
        // A destination that could not be opened fails before any request is made.
        if (!request_.destinationPath.empty() && sink.fd < 0) {
            result.error = "the download file could not be made";
        } else {
            code = curl_easy_perform(curl);
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
            // The flags are tested before the generic code because both the cap and a failed write
            // reach libcurl only as a write error.
            if (sink.overCap || code == CURLE_FILESIZE_EXCEEDED) {
                result.error = "the download is larger than allowed";
            } else if (sink.writeFailed) {
                result.error = "the download could not be written";
            } else if (code != CURLE_OK) {
                result.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
            } else {
                result.ok = true;
            }
        }
        if (sink.fd >= 0) ::close(sink.fd);
        curl_easy_cleanup(curl);
    }
    result.receivedBytes = sink.received;
    // A failed transfer hands on no partial body, though receivedBytes still tells how much
    // arrived.
    if (!result.ok) result.body.clear();
    if (cancelled_) return;

    // The object may be gone by the time the main loop gets to the result; the weak link says so.
    RunLoop::main().post([weak = weak_from_this(), result = std::move(result)] {
        auto self = weak.lock();
        if (!self || self->cancelled_) return;
        // Moving the completion out and clearing it means it runs at most once.
        auto completion = std::move(self->completion_);
        self->completion_ = nullptr;
        if (completion) completion(result);
    });
}

}  // namespace platform::update
