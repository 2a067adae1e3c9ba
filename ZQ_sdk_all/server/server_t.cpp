/*
 * Passes the raw transport's calls to one ServerImpl held from construction to destruction;
 * without it the setters and cancel do nothing, while a send still answers.
 */
#include "server/server_t.h"

#include "bas/mem.h"

server_t::server_t()
{
    impl = mem_create_object<ServerImpl>();
}

server_t::~server_t()
{
    if (impl)
        impl->release();
}

void server_t::set_addr(const char* host, uint16_t port)
{
    if (impl && host)
        impl->set_addr(host, port);
}

void server_t::cancel()
{
    if (impl)
        impl->cancel();
}

void server_t::set_keep_time(uint32_t seconds)
{
    if (impl)
        impl->set_keep_time(seconds);
}

void server_t::send_message(const char* action, char* body, callback_m* cb)
{
    ServerImpl::reply_cb reply(cb);
    if (!impl) {
        // Ownership of body came with the call, so this early exit frees it before answering
        // k_err_transport.
        mem_free(body);
        reply.call(websvc::k_err_transport, nullptr);
        return;
    }
    impl->post_message(action, body, reply, MSG_TYPE_CLIENT);
}

server_t* server_t::create()
{
    server_t* object = mem_create_object<server_t>();
    if (object && !object->impl) {
        object->release();
        return nullptr;
    }
    return object;
}
