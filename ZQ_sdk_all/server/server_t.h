#pragma once
// Object of the raw transport module "uid.impl.server.server".

#include "bas/bio_base_t.h"
#include "server/ServerImpl.h"

class server_t : public bio_base_t<server_t> {
public:
    server_t();
    // Null when the object or its implementation cannot be made.
    static server_t* create();
    virtual ~server_t();

    void set_addr(const char* host, uint16_t port);
    void cancel();
    void set_keep_time(uint32_t seconds);
    // body: a heap text of the library's allocator; the transport frees it.
    void send_message(const char* action, char* body, callback_m* cb);

    ServerImpl* impl = nullptr;
};
