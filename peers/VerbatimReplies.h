#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace peers {

// An HTTP peer on 127.0.0.1 (a port the OS picks) that answers each request
// with the bytes its path was given, written as they are: status line,
// headers, framing and body. For replies a web server library will not send,
// such as a compressed body cut short inside a whole Content-Length or
// before a last chunk. One thread per connection; each connection is closed
// after its answer.
class VerbatimReplies {
public:
    // How a body is compressed: gzip (one member), a zlib stream (HTTP's
    // "deflate" as the standard has it) or bare deflate data (as some
    // servers send "deflate").
    enum class Coding { Gzip, Zlib, RawDeflate };
    // How the body is framed: a Content-Length, or chunks and a last chunk.
    enum class Framing { Length, Chunked };

    VerbatimReplies() = default;
    ~VerbatimReplies();  // stops
    VerbatimReplies(const VerbatimReplies&) = delete;
    VerbatimReplies& operator=(const VerbatimReplies&) = delete;

    bool start();
    void stop();
    std::string baseUrl() const;  // "http://127.0.0.1:PORT/"

    // The bytes a request for `path` (its target before any "?") gets;
    // a path not given gets a 404.
    void answer(const std::string& path, std::string bytes);
    // Requests that came for `path`.
    std::size_t requestsTo(const std::string& path) const;

    static std::string compress(const std::string& bytes, Coding how);
    // A whole reply: the status line, the headers given (each "Name: value"),
    // the body's framing and the body as it is.
    static std::string reply(const std::string& body, const std::vector<std::string>& headers,
                             Framing framing = Framing::Length, int status = 200);
    // A reply of `bytes` compressed so, cut to `keep` of its compressed
    // body (1.0: whole) and framed whole around what is kept.
    static std::string compressedReply(const std::string& bytes, Coding how, Framing framing, double keep = 1.0,
                                       const std::string& contentType = "application/octet-stream");
    static const char* encodingName(Coding how);  // "gzip" or "deflate"

private:
    void acceptLoop();
    void serve(int fd);

    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    mutable std::mutex mu_;
    std::map<std::string, std::string> answers_;
    std::map<std::string, std::size_t> counts_;
    std::vector<int> open_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
    bool stopping_ = false;
};

}  // namespace peers
