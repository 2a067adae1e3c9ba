#pragma once
// The update query: one GET of "/Update.aspx?" with the client type, version,
// optional system and a hash, over a connection of its own; the reply's body
// (framed by its Content-Length) becomes one _ZQUpdateInfo for the caller.

#include "bas/active_object_tt.h"
#include "bas/bio_base_t.h"
#include "bas/callback.h"
#include "net/connector_r.h"
#include "server/_ZQUpdateInfo.h"
#include "server/timeout_assist_t.h"

#include <cstdint>
#include <memory>
#include <string>

class UpdateSvcImpl : public bio_base_t<UpdateSvcImpl> {
public:
    // Does the network work on its own strand. A query holds a reference on
    // it (and on the caller's callback) until it has answered, so a release
    // during a query is safe.
    class UpdateServer : public bas::active_object_tt<UpdateServer> {
    public:
        using done_cb = bas::callback<void(int, char const*)>;

        static constexpr int k_step_ms = 10000;   // connect, send
        static constexpr int k_reply_ms = 120000; // the whole reply

        UpdateServer();
        ~UpdateServer();

        void set_query_info(const char* host, uint16_t port, int32_t ctype, const char* version, const char* os);
        void start_to_query(callback_m* done);
        void set_timeouts(int step_ms, int reply_ms);

        // The request of the stored query.
        std::string i_get_query_string() const;
        // The hash text: 32 lower-case hex digits of MD5(ctype-version-salt).
        static std::string gen_md5(int32_t ctype, const std::string& version);

        // Framing of one reply as it grows; used by the receive step.
        struct framing_t {
            std::string reply_text;
            int32_t received = 0;
            int32_t body_start = 0;
            int32_t content_length = 0;
        };
        // Adds one read; answers 1 when more is needed, 0 with `body` when the
        // reply is complete, or the error code (0x40800011, an HTTP status).
        static int i_frame(framing_t& f, const char* data, uint32_t n, std::string& body);

    private:
        struct query_t;
        void i_set_query_info(std::string host, bool has_host, uint16_t port, int32_t ctype, std::string version,
                              bool has_version, std::string os, bool has_os);
        void i_start(done_cb done);
        void i_set_timeouts(int step_ms, int reply_ms);
        void i_do_connect(std::shared_ptr<query_t> q);
        void i_on_connect(std::shared_ptr<query_t> q, int error);
        void i_do_send(std::shared_ptr<query_t> q);
        void i_on_send(std::shared_ptr<query_t> q, uint32_t error);
        void i_do_recv(std::shared_ptr<query_t> q);
        void i_on_recv(std::shared_ptr<query_t> q, uint32_t error, uint32_t bytes);
        bool i_step_done(const std::shared_ptr<query_t>& q, uint32_t error);
        void i_finish(const std::shared_ptr<query_t>& q, int code, const char* body);

        connector_r connector_;
        std::shared_ptr<query_t> current_;
        std::string host_;
        uint16_t port_ = 0;
        int32_t ctype_ = 0;
        std::string version_;
        std::string os_;
        int step_ms_ = k_step_ms;
        int reply_ms_ = k_reply_ms;
    };

    UpdateSvcImpl();
    ~UpdateSvcImpl();

    UpdateServer* server() const { return server_; }

    void get_update_info(const char* host, uint16_t port, int32_t ctype, const char* version, const char* os,
                         callback_m* cb);
    // Turns the framed reply into the caller's single answer.
    static void on_update_reply(int code, const char* text, callback_m* cb);
    // The record of a reply body: 0 and the record, or the error code.
    static int read_update_info(const char* text, _ZQUpdateInfo& info);

private:
    UpdateServer* server_ = nullptr;
};
