#pragma once
// One queued web-service request.

#include "bas/callback.h"
#include "server/websvc_codes.h"

#include <string>

struct CWebMessage {
    std::string action; // SOAP operation name, for the SOAPAction line
    char* body = nullptr; // the envelope, owned (mem_free) from the post on
    MSG_TYPE_ type = MSG_TYPE_CLIENT;
    // Called exactly once: (0, reply text) or (error code, null).
    bas::callback<void(unsigned int, char const*)> reply;
};
