#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace peers {

// A request as it reached the server.
struct RecordedRequest {
    std::string method;
    std::string target;  // raw path and query, as sent
    std::string path;    // decoded path
    std::string query;   // raw query, without "?"
    std::multimap<std::string, std::string> params;  // decoded query (and form body) parameters
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // bytes

    // First parameter / header of that name ("" when absent; header names ignore case).
    std::string param(const std::string& name) const;
    bool hasParam(const std::string& name) const { return params.count(name) != 0; }
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

// What a route answers.
struct Reply {
    enum class Action {
        Answer,  // status, headers and body (after `delay`)
        Stall,   // no answer until release() (then the reply) or stop() (then dropped)
        Drop,    // close the connection without any reply
        CutOff,  // send the headers and half of the body, then close
        Drip,    // send the headers, then one byte of the body at each release() (a slow reply)
        PassOn,  // not this route's request: the route registered before it answers
    };
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double delay = 0;  // real seconds before answering; other requests go on meanwhile
    Action action = Action::Answer;

    static Reply json(const nlohmann::json& value, int status = 200);
    static Reply text(std::string body, std::string contentType = "text/plain; charset=utf-8",
                      int status = 200);
    static Reply stall();  // then 200 with an empty body
    static Reply stall(Reply then);
    static Reply drop();
    static Reply cutOff(std::string body);
    static Reply drip(Reply then);
    static Reply passOn();
    // What a gateway (a reverse proxy) answers in the server's place: its
    // own HTML page with that status (502, 503, 504).
    static Reply gateway(int status);
};

// The platform server on 127.0.0.1: a route table filled by tests (or by a
// demo data set), every request recorded as it arrived. Each connection is
// served on its own thread, so delayed or stalled requests hold up nothing
// else. Replies close their connection, unless keep-alive is set.
class PlatformServer {
public:
    static constexpr const char* kServerMark = "{{server}}";

    using Handler = std::function<Reply(const RecordedRequest&)>;

    PlatformServer();
    ~PlatformServer();  // stops
    PlatformServer(const PlatformServer&) = delete;
    PlatformServer& operator=(const PlatformServer&) = delete;

    // Listens on 127.0.0.1:port (0: the OS picks). False when it cannot bind.
    bool start(int port = 0);
    // Before start: connections stay open for further requests (as a web
    // server's do) instead of closing after each reply.
    void setKeepAlive(bool on);
    // Connections accepted since start.
    std::size_t connectionCount() const;
    // How reply bodies go out. None: as the route gives them (compressed
    // only when the request says it takes gzip, as a web server does).
    // Gzip, Deflate: every body compressed so, with its Content-Encoding,
    // whatever the request says it takes, as some servers and proxies do.
    enum class Compression { None, Gzip, Deflate };
    void setCompression(Compression how);
    // The bytes compressed as the server sends them (gzip: with gzip's
    // header; deflate: a zlib stream, as HTTP's deflate is); None: as they are.
    static std::string compress(const std::string& bytes, Compression how);
    // A reply of `plain` compressed as `how` (Gzip or Deflate) and cut at
    // half of its compressed bytes, sent whole (its Content-Length says the
    // half): the stream ends before its last block inside complete framing.
    static Reply compressedCut(const std::string& plain, Compression how);
    // Once: the next request whose decoded path matches the pattern ("*" as
    // in routes) is served by its route (a record is stored), and then its
    // connection is closed before any byte of the answer goes out, as a
    // connection lost on the way back does. With keep-alive on, that is the
    // connection a client kept from earlier requests, when it reused one.
    void dropAnswerOnce(const std::string& pattern);
    // Once: the next request whose decoded path matches the pattern is
    // served by its route (a record is stored), and then `reply` goes out in
    // place of the route's answer, as a gateway in front of the server that
    // answers 502/504 or a page of its own after forwarding the request.
    void answerInsteadOnce(const std::string& pattern, Reply reply);
    // Requests that came on a connection that had served one before.
    std::size_t reusedRequestCount() const;
    // Drops stalled and delayed requests and waits for every thread.
    void stop();
    bool isRunning() const;
    int port() const;
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const;
    // "127.0.0.1:PORT"
    std::string hostPort() const;

    // Routes. `method` is "GET", "POST", ... or "*"; `pattern` is a decoded
    // path where "*" stands for any run of characters. When `params` is
    // given, each must be present with that value. The route added last wins.
    void route(const std::string& method, const std::string& pattern, Reply reply,
               std::map<std::string, std::string> params = {});
    void route(const std::string& method, const std::string& pattern, Handler handler,
               std::map<std::string, std::string> params = {});
    void clearRoutes();

    // Loads the demo data set: every *.json below DIR/routes holds one route
    // or an array of them:
    //   {"method": "GET", "path": "/service/", "params": {"Method": "Login"},
    //    "status": 200, "headers": {...}, "contentType": "...",
    //    "body": <JSON sent compact> | "text": "raw" | "file": "path below DIR"
    //    | "list": rows filtered and paged per request (see ListRoutes)}
    // A body may write kServerMark where this server's "http://127.0.0.1:PORT"
    // belongs (picture addresses), and any mark given to setMark; they are
    // filled in when the route answers.
    // Returns the number of routes added; problems go to `errors`.
    std::size_t loadData(const std::string& dir, std::vector<std::string>* errors = nullptr);

    // A text the demo data writes as `mark` (e.g. "{{relay-port}}") for a
    // value known only when the demo starts: another peer's address.
    void setMark(const std::string& mark, std::string value);

    // Answers every stalled request (with the reply its route gave), and lets
    // every dripping reply send one more byte.
    void release();

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::optional<RecordedRequest> lastRequest() const;
    void clearRequests();
    // Waits (real time, at most limitSeconds) until n requests have arrived.
    bool waitForRequests(std::size_t n, double limitSeconds = 10.0) const;
    // Requests whose decoded path matches the pattern ("*" as in routes).
    std::vector<RecordedRequest> requestsTo(const std::string& pattern) const;

    static bool matches(const std::string& pattern, const std::string& path);

    // Writes this server's address where a reply body holds kServerMark,
    // and the value of each mark set (done for the demo data's replies; a
    // handler serving rows of the demo data calls it itself).
    void fillMarks(Reply& reply) const;

private:

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The demo data shipped with the sources (peers/data/).
std::string demoDataDir();

// The local time now, written with a strftime format ("%Y-%m-%d %H:%M").
std::string localTimeText(const char* format);

// The route objects of a demo routes file, in file order (an empty array
// for a file that cannot be read as one).
nlohmann::json demoRoutes(const std::string& routesFile);
// The "returnStatus" of each route of a demo routes file that has a reply
// body, with the route's path, in file order.
std::vector<std::pair<std::string, nlohmann::json>> demoRows(const std::string& routesFile);

}  // namespace peers
