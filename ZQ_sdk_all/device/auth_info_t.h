#pragma once
// The login record of one device authentication: credentials, serial number
// and authentication kind. Texts are zero-terminated in fixed arrays; an
// empty text means "not given".

#include <cstdint>

enum AUTH_TYPE_ : int32_t {
    AUTH_TYPE_DEFAULT = 0,
};

struct auth_info_t {
    char user[256];       // account name (account form)
    char password[50];    // its password
    char sn[14];          // device serial number, sent as "Sn"
    char dev_password[33]; // device form: when set, it alone enters the digest
    char web_url[50];     // sent as "WebUrl" when set
    char user_name[257];  // sent as "UserName" when set
    AUTH_TYPE_ auth_type; // sent as "Type"

    auth_info_t();
};
