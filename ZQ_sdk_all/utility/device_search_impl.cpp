/*
 * Runs a device search over one or two transports that share a strand, a configuration and a
 * result slot. init settles the network addresses and creates the transports; send builds an XML
 * request for each of them from the stored texts, which a set_ method must have filled beforehand
 * for a reset or configuration request. Replies come back through on_search, which passes them to
 * the client's callback under the delivery_ lock until closing_ is set.
 */
#include "utility/device_search_impl.h"

#include "bas/CMD5Crypt.h"
#include "bas/CXml.h"
#include "bas/bas_atomic.h"
#include "bas/mem.h"
#include "bas/timer_r.h"
#include "utility/broadcast_server.h"
#include "utility/local_network_t.h"
#include "utility/multicast_server.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr char k_salt[] = "-wmt41%Z@-";

char* dup_text(const char* text)
{
    return text ? mem_strdup(text) : nullptr;
}

// Takes the text by value: the configuration record is packed.
void free_text(const char* text)
{
    mem_free(const_cast<char*>(text));
}

} // namespace

device_search_impl::device_search_impl() = default;

device_search_impl::~device_search_impl()
{
    // Transports are still listed here only if i_while_close has not run, because it empties the
    // list after releasing them.
    resource_release();
    for (search_server_t* s : servers_)
        s->release();
}

void device_search_impl::i_while_init_slots()
{
    // Binds on_search to the slot that create_server hooks into each transport, so replies from
    // both arrive at one place.
    i_init_slot<&device_search_impl::on_search>(result_slot_);
}

void device_search_impl::i_while_reset_slots()
{
    i_reset_slot(result_slot_);
}

bool device_search_impl::clear()
{
    return atomic_compare_exchange(&closing_, 0, 1);
}

bool device_search_impl::is_closing() const
{
    return __atomic_load_n(&closing_, __ATOMIC_SEQ_CST) != 0;
}

int device_search_impl::init(const _LOCAL_NET_INFO& given, uint32_t mode, uint32_t interval_s,
                             const device_search_config_t& config)
{
    servers_.reserve(10);
    bool given_all = given.ip[0] && given.mask[0] && given.gateway[0];
    _LOCAL_NET_INFO net{};
    // The lookup is skipped only when the given addresses are preferred and all three are present.
    // With just an address and mask given, it runs, its failure ends init, and the gateway found
    // is kept while the other two are overwritten below. Without the preference, the given
    // addresses are ignored.
    if (!(config.given_addresses_first && given_all)) {
        int rc = local_network_t::find(config.interface_name, &net);
        if (rc != 0)
            return rc;
    }
    if (config.given_addresses_first) {
        if (given.ip[0])
            std::memcpy(net.ip, given.ip, sizeof(net.ip));
        if (given.mask[0])
            std::memcpy(net.mask, given.mask, sizeof(net.mask));
        if (given.gateway[0])
            std::memcpy(net.gateway, given.gateway, sizeof(net.gateway));
    }
    net_ = net;
    return create_server(mode, interval_s, config);
}

int device_search_impl::create_server(uint32_t mode, uint32_t interval_s, const device_search_config_t& config)
{
    strand_r strand = get_strand();
    auto add = [&](search_server_t* server) {
        if (!server)
            return;
        server->set_config(config);
        server->open(strand);
        server->hook_evt_device_search(result_slot_);
        server->init_server(&net_, interval_s);
        // The list keeps the reference from creation, which i_while_close or the destructor gives
        // back. A transport that could not be made is left out and init still returns 0;
        // server_count shows how many exist.
        servers_.push_back(server);
    };
    // Mode 1 makes broadcast alone, mode 2 multicast alone, and every other value makes both.
    if (mode != 2)
        add(mem_create_object<broadcast_server>());
    if (mode != 1)
        add(mem_create_object<multicast_server>());
    return 0;
}

void device_search_impl::set_reset_ip(const _RESET_IP_INL& reset)
{
    // This empties both records, so set_reset_ip and set_config_info displace each other: only the
    // texts of the later call are there for send.
    resource_release();
    reset_.SN = dup_text(reset.SN);
    reset_.CONFLICTIP = dup_text(reset.CONFLICTIP);
    reset_.SETIP = dup_text(reset.SETIP);
    reset_.SETMASK = dup_text(reset.SETMASK);
    reset_.SETGATEWAY = dup_text(reset.SETGATEWAY);
}

void device_search_impl::set_config_info(const _CONFIG_SN_LOT_UPDATE_INFO& config)
{
    resource_release();
    config_.IP = dup_text(config.IP);
    config_.Mac = dup_text(config.Mac);
    config_.WifiMac = dup_text(config.WifiMac);
    config_.ConfigType = config.ConfigType;
    config_.SN = dup_text(config.SN);
    config_.DevKey = dup_text(config.DevKey);
    config_.Lot = dup_text(config.Lot);
    config_.UpdateType = config.UpdateType;
    config_.UpdateFile = dup_text(config.UpdateFile);
    config_.Md5 = dup_text(config.Md5);
}

void device_search_impl::resource_release()
{
    free_text(reset_.SN);
    free_text(reset_.CONFLICTIP);
    free_text(reset_.SETIP);
    free_text(reset_.SETMASK);
    free_text(reset_.SETGATEWAY);
    free_text(config_.IP);
    free_text(config_.Mac);
    free_text(config_.WifiMac);
    free_text(config_.SN);
    free_text(config_.DevKey);
    free_text(config_.Lot);
    free_text(config_.UpdateFile);
    free_text(config_.Md5);
    // Nulling the pointers keeps the next set_ call, send or the destructor from freeing the same
    // texts twice.
    reset_ = {};
    config_ = {};
    mem_free(request_);
    request_ = nullptr;
}

int device_search_impl::send(int request)
{
    for (search_server_t* server : servers_) {
        // The text depends on the transport type, so it is rebuilt on each turn. The pointer
        // passed to start_server is valid only until the next turn or the resource_release below;
        // whatever needs the text longer must hold its own copy. An unknown request builds null
        // and nothing is sent, yet the result is still 0.
        mem_free(request_);
        request_ = exec_send(request, server->server_type());
        if (request_)
            server->start_server(request_, request == k_search);
    }
    resource_release();
    return 0;
}

char* device_search_impl::exec_send(int request, int server_type) const
{
    std::string time = time2string();
    return build_request(request, server_type, net_, reset_, config_, time.c_str());
}

std::string device_search_impl::time2string()
{
    times_r times;
    time_info_t t = times->get_time_info(static_cast<uint64_t>(times->get_local_time()));
    char text[64];
    std::snprintf(text, sizeof(text), "%02d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

std::string device_search_impl::make_key(const char* ip, const char* time)
{
    // A null address or time counts as empty text here.
    std::string plain = std::string(ip ? ip : "") + k_salt + (time ? time : "");
    unsigned char digest[16];
    CMD5Crypt md5;
    md5.GetMd5String(digest, plain.data(), static_cast<int32_t>(plain.size()));
    static const char hex[] = "0123456789ABCDEF";
    std::string key;
    for (unsigned char b : digest) {
        // High half first, so byte 0x3F becomes "3F" and the 16 bytes give 32 characters.
        key += hex[b >> 4];
        key += hex[b & 15];
    }
    return key;
}

char* device_search_impl::build_request(int request, int server_type, const _LOCAL_NET_INFO& net,
                                        const _RESET_IP_INL& reset, const _CONFIG_SN_LOT_UPDATE_INFO& config,
                                        const char* time)
{
    CXml xml;
    xml.new_root("Message", "1.0", "utf-8", "");
    auto child = [&xml](const char* name, const char* text) {
        xml.new_child(name, text);
        // Steps back up to the root after each element; otherwise the next one would be nested
        // inside it instead of following it.
        xml.get_parent();
    };
    auto network = [&] {
        child("IP", net.ip);
        child("MASK", net.mask);
        child("GATEWAY", net.gateway);
    };
    if (request == k_search) {
        child("Order", "DevConfig");
        // A broadcast search carries the Order element alone; other transport types add the
        // phone's three addresses.
        if (server_type != 1)
            network();
    } else if (request == k_reset_ip) {
        child("Order", "DevConfig");
        network();
        child("SN", reset.SN);
        child("CONFLICTIP", reset.CONFLICTIP);
        child("SETIP", reset.SETIP);
        child("SETMASK", reset.SETMASK);
        child("SETGATEWAY", reset.SETGATEWAY);
    } else if (request == k_config) {
        child("Order", "SetConfig");
        child("IP", config.IP);
        child("Mac", config.Mac);
        child("WifiMac", config.WifiMac);
        // ConfigType chooses which elements identify the target or the update; a value above 2
        // adds none, but the request is still built with its addresses, Time and Key.
        if (config.ConfigType == 0) {
            child("SN", config.SN);
            child("DevKey", config.DevKey);
        } else if (config.ConfigType == 1) {
            child("Lot", config.Lot);
        } else if (config.ConfigType == 2) {
            char number[16];
            std::snprintf(number, sizeof(number), "%u", config.UpdateType);
            child("UpdateType", number);
            child("UpdateFile", config.UpdateFile);
            child("Md5", config.Md5);
        }
        child("Time", time);
        // Computed from the same IP and time texts that the message carries, so these must stay in
        // step with the elements above.
        child("Key", make_key(config.IP, time).c_str());
    } else {
        return nullptr;
    }
    return xml.encode();
}

void device_search_impl::on_search(_DEVICE_SEARCH_RES_INL record, int code)
{
    // Held throughout the callback, which is what lets wait_delivery wait for it. The mutex is
    // recursive, so a callback may itself call wait_delivery on the same thread without deadlock.
    // The closing check sits inside the lock so that no reply slips through between check and
    // call.
    std::lock_guard<std::recursive_mutex> hold(delivery_);
    if (is_closing())
        return;
    callback_.call(record, code);
}

void device_search_impl::wait_delivery()
{
    // Taking the lock is the whole wait. Call clear first, or another reply may be delivered as
    // soon as this returns.
    std::lock_guard<std::recursive_mutex> hold(delivery_);
}

void device_search_impl::i_while_close()
{
    for (search_server_t* server : servers_) {
        server->close();
        server->release();
    }
    // Emptying the list keeps the destructor from releasing the same transports again.
    servers_.clear();
}
