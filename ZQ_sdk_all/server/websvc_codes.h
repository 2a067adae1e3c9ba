#pragma once
// Result codes, server types and the fixed texts of the video platform's web
// service. The loopback SOAP service of the tests reads the same constants.

#include <cstdint>

// Server type of a web-service request.
enum MSG_TYPE_ : int32_t {
    MSG_TYPE_CLIENT = 0, // "/Service/Clientex.asmx" on the main host
    MSG_TYPE_TOKEN = 1,  // "/TokenService.asmx" on the token host
    MSG_TYPE_MANAGE = 2, // "/Service/Manage.asmx" on the main host
};

namespace websvc {

constexpr int k_err_transport = 0x40800001;      // connect, send or read failed
constexpr int k_err_fault_body = 0x40800002;     // body of an HTTP 500 handed to the fault handler
constexpr int k_err_status = 0x40800003;         // status not "200 OK", or no head end
constexpr int k_err_admin_refused = 0x40800004;  // administrator login refused
constexpr int k_err_not_logged_in = 0x40800005;  // Logout without login
constexpr int k_err_bind_no_result = 0x4080000c; // BindDevice without a result text
constexpr int k_err_cancelled = 0x4080000F;      // request still queued at cancel
constexpr int k_err_no_operation = 0x40800010;   // function without an operation
constexpr int k_err_bad_reply = 0x40800011;      // empty reply, or elements missing
constexpr int k_err_timeout = 0x4080001D;        // watchdog

// Authenticate and AuthenticateV2 report a status failure as this.
constexpr int k_login_status_failed = -1001;

// The platform's service namespace (client and management services; no
// trailing slash) and the token service's (ending in a slash).
constexpr char k_service_ns[] = "http://video.zq-platform.cn/service";
constexpr char k_token_ns[] = "http://video.zq-platform.cn/token/";

// The word that follows the exception message in the platform's fault texts
// (the first frame of its stack trace).
constexpr char k_fault_marker[] = "ZQPlatform.";

constexpr char k_path_client[] = "/Service/Clientex.asmx";
constexpr char k_path_token[] = "/TokenService.asmx";
constexpr char k_path_manage[] = "/Service/Manage.asmx";
constexpr char k_path_update[] = "/Update.aspx?";

// The platform's session cookie: a Set-Cookie line naming it is not kept.
constexpr char k_session_cookie[] = "ASP.NET_SessionId";

// Salt of the update query's hash.
constexpr char k_update_salt[] = "%^)QWE";

} // namespace websvc
