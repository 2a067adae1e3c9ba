#pragma once
// Base of the LAN search transports: an active object opened on the search
// engine's strand, where every send, receive, parse and report runs. It
// turns each accepted reply into a _DEVICE_SEARCH_RES_INL and reports it
// through its result event. Also holds the reply parser.

#include "bas/active_object_tt.h"
#include "bas/callback.h"
#include "net/udp_socket_r.h"
#include "utility/device_search_records.h"

#include <cstdint>
#include <string>

class search_server_t : public bas::active_object_tt<search_server_t> {
public:
    using result_cb = bas::callback<void(_DEVICE_SEARCH_RES_INL, int)>;

    // Receive buffer size and the part of a reply that is parsed.
    static constexpr uint32_t k_recv_size = 8192;
    static constexpr uint32_t k_parse_size = 2048;

    virtual ~search_server_t();

    // 1 (nothing posted) when the record lacks an address, mask or gateway;
    // otherwise posts the record and the interval (0 meaning 5 s) and
    // answers 0.
    int init_server(const _LOCAL_NET_INFO* info, uint32_t interval_s);
    // Sends the text on the strand. A repeated request becomes the one the
    // broadcast transport resends; the others go out once.
    void start_server(const char* text, bool repeat = true);
    callback_m* hook_evt_device_search(callback_m* cb) { return bas::bio_evt_connect(result_, cb); }
    const _LOCAL_NET_INFO& get_local_net_info() const { return info_; }
    // Ports and groups; set before the first send.
    void set_config(const device_search_config_t& config) { config_ = config; }

    virtual int server_type() const { return 0; }

    // The reply parser. find: the value between "<name>" and the first
    // "</name>" after it, less one framing character on each side, as a
    // heap text (mem_free); "" when fewer than three characters stand
    // between the tags; null when a tag is missing.
    static char* find(const char* text, const char* name);
    // Fills the record from the reply text; 1 when it has no Url, else 0.
    static int parse_body(const char* text, _DEVICE_SEARCH_RES_INL* record);
    // Port and host of a Url value into the record.
    static void split_url(const char* url, _DEVICE_SEARCH_RES_INL* record);
    // The read path of a datagram: its first k_parse_size bytes parsed, the
    // sender written into the record; false when it gives no report.
    static bool read_reply(const char* data, uint32_t bytes, const char* sender,
                           _DEVICE_SEARCH_RES_INL* record);

    // Active-object hooks.
    void i_while_init_slots();
    void i_while_reset_slots();
    void i_while_close();

protected:
    search_server_t();

    // A reply: parsed, reported, and the next receive armed.
    virtual void i_on_socket_read(char* sender, int error, uint32_t bytes);
    // A send completed: the first one arms the first receive.
    virtual void i_on_socket_write(uint32_t error, uint32_t bytes);
    virtual void i_close_server() = 0;
    virtual void i_start_server(const char* text, bool repeat) = 0;
    virtual void i_init_server(const _LOCAL_NET_INFO& info, uint32_t interval_s);

    // Parses and reports one datagram of the receive buffer, then frees the
    // sender text.
    void i_report(char* sender, int error, uint32_t bytes);
    // The socket the replies come in on; null or empty before the first send.
    virtual udp_socket_r* i_receive_socket() = 0;
    // Clears the receive buffer and arms one receive on that socket.
    void i_arm_receive();
    // Sends a copy of the text, kept until the send completes; the
    // completion goes to the write slot.
    void i_send_to(udp_socket_r& socket, const char* host, uint16_t port, const std::string& text);

    bas::callback<void(char*, int, uint32_t)> read_slot_;
    using write_cb = bas::callback<void(uint32_t, uint32_t)>;
    write_cb write_slot_;
    result_cb result_;
    bool closing_ = false;
    char* recv_buffer_ = nullptr;
    bool receiving_ = false; // the first receive is armed
    _LOCAL_NET_INFO info_{};
    uint32_t interval_s_ = 5;
    device_search_config_t config_{};

private:
    void on_socket_read(char* sender, int error, uint32_t bytes);
    void on_socket_write(uint32_t error, uint32_t bytes);
    void i_post_init(_LOCAL_NET_INFO info, uint32_t interval_s);
    void i_start(std::string text, bool repeat);
};
