// Registration of the transport modules: the TCP socket, the datagram
// socket, the connector and the acceptor, each as an active-object module.

#include "net/acceptor_t.h"
#include "net/connector_t.h"
#include "net/socket_t.h"
#include "net/udp_socket_t.h"

namespace {

// A static_cast from void* neither checks nor adjusts the pointer: p has to be the address of a T
// as it was when it became a void*. Each forwarder below therefore works only on objects of the
// class its table is registered for.
template <class T>
T* self_of(void* p)
{
    return static_cast<T*>(p);
}

// Static functions with the object as an explicit first argument, so that their addresses fit the
// function slots of socket_vtbl_m. They add no null check, lock or change of thread; arguments and
// results pass straight between the caller and socket_t.
struct _bio_binder_socket_ {
    static int attach_socket(void* s, int fd) { return self_of<socket_t>(s)->attach_socket(fd); }
    static void close_socket(void* s) { self_of<socket_t>(s)->close_socket(); }
    static void get_peer_addr(void* s, char* text, uint32_t size, uint16_t* port)
    {
        self_of<socket_t>(s)->get_peer_addr(text, size, port);
    }
    static void set_no_delay(void* s, bool on) { self_of<socket_t>(s)->set_no_delay(on); }
    static void set_send_buffer_size(void* s, uint32_t n) { self_of<socket_t>(s)->set_send_buffer_size(n); }
    static void set_send_low_watermark(void* s, uint32_t n) { self_of<socket_t>(s)->set_send_low_watermark(n); }
    static uint32_t write(void* s, const void* d, uint32_t n) { return self_of<socket_t>(s)->write(d, n); }
    static uint32_t write_buffer(void* s, buffer* b) { return self_of<socket_t>(s)->write_buffer(b); }
    static uint32_t read(void* s, void* d, uint32_t n) { return self_of<socket_t>(s)->read(d, n); }
    static uint32_t read_buffer(void* s, buffer* b) { return self_of<socket_t>(s)->read_buffer(b); }
    static uint32_t read_some(void* s, void* d, uint32_t n) { return self_of<socket_t>(s)->read_some(d, n); }
    static void send(void* s, const void* d, uint32_t n, callback_m* cb) { self_of<socket_t>(s)->send(d, n, cb); }
    static void send_buffer(void* s, buffer* b, callback_m* cb) { self_of<socket_t>(s)->send_buffer(b, cb); }
    static void recv(void* s, void* d, uint32_t n, callback_m* cb) { self_of<socket_t>(s)->recv(d, n, cb); }
    static void recv_some(void* s, void* d, uint32_t n, callback_m* cb) { self_of<socket_t>(s)->recv_some(d, n, cb); }
    // The callback returned is whatever the socket's own hook returns; no reference is taken or
    // released at this level, here or in the other hook forwarders.
    static callback_m* hook_on_send(void* s, callback_m* cb) { return self_of<socket_t>(s)->hook_on_send(cb); }
    static callback_m* hook_on_recv(void* s, callback_m* cb) { return self_of<socket_t>(s)->hook_on_recv(cb); }
    static callback_m* hook_on_error(void* s, callback_m* cb) { return self_of<socket_t>(s)->hook_on_error(cb); }
};

// Same scheme for udp_socket_t. The hook forwarders repeat those of the TCP binder because the
// cast inside differs, although their signatures are equal.
struct _bio_binder_udp_socket_ {
    static void send_to(void* s, const char* host, uint16_t port, const void* d, uint32_t n, callback_m* cb)
    {
        self_of<udp_socket_t>(s)->send_to(host, port, d, n, cb);
    }
    static void recv_from(void* s, void* d, uint32_t n, callback_m* cb) { self_of<udp_socket_t>(s)->recv_from(d, n, cb); }
    // port is 32 bits wide here, while send_to, join_multicast and open_udp take 16 bits; the slot
    // assigned at registration has to agree with that.
    static bool set_broadcast(void* s, const char* a, uint32_t port) { return self_of<udp_socket_t>(s)->set_broadcast(a, port); }
    static bool join_multicast(void* s, const char* a, uint16_t port, const char* g)
    {
        return self_of<udp_socket_t>(s)->join_multicast(a, port, g);
    }
    static bool leave_multicast(void* s, const char* g) { return self_of<udp_socket_t>(s)->leave_multicast(g); }
    static void open_udp(void* s, const char* a, uint16_t port) { self_of<udp_socket_t>(s)->open_udp(a, port); }
    static void close_udp(void* s) { self_of<udp_socket_t>(s)->close_udp(); }
    static callback_m* hook_on_send(void* s, callback_m* cb) { return self_of<udp_socket_t>(s)->hook_on_send(cb); }
    static callback_m* hook_on_recv(void* s, callback_m* cb) { return self_of<udp_socket_t>(s)->hook_on_recv(cb); }
};

struct _bio_binder_connector_ {
    // The table's order puts the connector first and the socket handle second. The handle goes on
    // by reference, so connector_t works with the caller's own handle, not with a copy made here.
    static void connect(void* c, socket_r& s, const char* host, uint16_t port, callback_m* cb)
    {
        self_of<connector_t>(c)->connect(s, host, port, cb);
    }
    // Takes no callback: the int returned is the answer to the caller.
    static int connect_il(void* c, socket_r& s, const char* host, uint16_t port)
    {
        return self_of<connector_t>(c)->connect_il(s, host, port);
    }
};

struct _bio_binder_acceptor_ {
    static bool start(void* a, const char* address, uint16_t port) { return self_of<acceptor_t>(a)->start(address, port); }
    static void stop(void* a) { self_of<acceptor_t>(a)->stop(); }
    static callback_m* hook_on_accept(void* a, callback_m* cb) { return self_of<acceptor_t>(a)->hook_on_accept(cb); }
};

// These sets must stay defined above g_net_registered: statics of one source file are initialized
// in order of definition, and the registration started there is handed references to them.
bio_active_table_set_t<socket_vtbl_m> g_socket_tables;
bio_active_table_set_t<udp_socket_vtbl_m> g_udp_socket_tables;
bio_active_table_set_t<connector_vtbl_m> g_connector_tables;
bio_active_table_set_t<acceptor_vtbl_m> g_acceptor_tables;

} // namespace

// Each call ties an implementation class to the id of its handle type and passes a function that
// fills in the method slots. A new interface method needs a forwarder above and an assignment
// here; the compiler does not notice a slot left out.
void net_module_register()
{
    using S = _bio_binder_socket_;
    bio_register_active_tables<socket_t>(g_socket_tables, socket_r::x_uid, [](socket_vtbl_m& m) {
        m.attach_socket = &S::attach_socket;
        m.close_socket = &S::close_socket;
        m.get_peer_addr = &S::get_peer_addr;
        m.set_no_delay = &S::set_no_delay;
        m.set_send_buffer_size = &S::set_send_buffer_size;
        m.set_send_low_watermark = &S::set_send_low_watermark;
        m.write = &S::write;
        m.write_buffer = &S::write_buffer;
        m.read = &S::read;
        m.read_buffer = &S::read_buffer;
        m.read_some = &S::read_some;
        m.send = &S::send;
        m.send_buffer = &S::send_buffer;
        m.recv = &S::recv;
        m.recv_some = &S::recv_some;
        m.hook_on_send = &S::hook_on_send;
        m.hook_on_recv = &S::hook_on_recv;
        m.hook_on_error = &S::hook_on_error;
    });
    using U = _bio_binder_udp_socket_;
    bio_register_active_tables<udp_socket_t>(g_udp_socket_tables, udp_socket_r::x_uid, [](udp_socket_vtbl_m& m) {
        m.send_to = &U::send_to;
        m.recv_from = &U::recv_from;
        m.set_broadcast = &U::set_broadcast;
        m.join_multicast = &U::join_multicast;
        m.leave_multicast = &U::leave_multicast;
        m.open_udp = &U::open_udp;
        m.close_udp = &U::close_udp;
        // U and S matter here: both hook_on_send forwarders have the same type, so the TCP one
        // would compile too, but would treat a udp_socket_t as a socket_t. The same holds for
        // hook_on_recv, and for the close and stop forwarders.
        m.hook_on_send = &U::hook_on_send;
        m.hook_on_recv = &U::hook_on_recv;
    });
    using C = _bio_binder_connector_;
    bio_register_active_tables<connector_t>(g_connector_tables, connector_r::x_uid, [](connector_vtbl_m& m) {
        m.connect = &C::connect;
        m.connect_il = &C::connect_il;
    });
    using A = _bio_binder_acceptor_;
    bio_register_active_tables<acceptor_t>(g_acceptor_tables, acceptor_r::x_uid, [](acceptor_vtbl_m& m) {
        m.start = &A::start;
        m.stop = &A::stop;
        m.hook_on_accept = &A::hook_on_accept;
    });
}

namespace {
// Exists for its initializer, which hands over net_module_register during static initialization,
// so no explicit call is needed. When linked from a static library, the object file must be
// referenced or force-included, or the linker leaves it out together with the registration.
int g_net_registered = _autorun_help_get_result_(net_module_register);
}
