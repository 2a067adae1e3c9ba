// Sockets and IPv4 addresses of the pj layer: thin calls over POSIX with
// pjlib status codes.

#include "nat2/pj2/pjlib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps socket calls so that failures come back as pjlib statuses built from errno, and converts
// between IPv4 text and address structures. Lengths passed by pointer go in as the room or amount
// asked for and come back as the result, with -1 after a failed send or receive. pj_sockaddr_parse
// splits off the port and passes the host to pj_sockaddr_in_init, which converts it with
// pj_inet_aton. Nothing is kept here between calls, but pj_sock_bind_random draws on the shared
// generator behind pj_rand.
pj_uint16_t pj_htons(pj_uint16_t v) { return htons(v); }
pj_uint16_t pj_ntohs(pj_uint16_t v) { return ntohs(v); }
pj_uint32_t pj_htonl(pj_uint32_t v) { return htonl(v); }
pj_uint32_t pj_ntohl(pj_uint32_t v) { return ntohl(v); }

pj_status_t pj_sock_socket(int af, int type, int proto, pj_sock_t* sock)
{
    // Close-on-exec is set as the socket is made, so no other thread can start a program that
    // inherits it in between.
    int fd = ::socket(af, type | SOCK_CLOEXEC, proto);
    if (fd < 0) {
        *sock = PJ_INVALID_SOCKET;
        return pj_get_netos_error();
    }
    *sock = fd;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_close(pj_sock_t sock)
{
    if (sock < 0)
        return PJ_EINVAL;
    return ::close(static_cast<int>(sock)) == 0 ? PJ_SUCCESS : pj_get_netos_error();
}

pj_status_t pj_sock_bind(pj_sock_t sock, const void* addr, int len)
{
    return ::bind(static_cast<int>(sock), static_cast<const sockaddr*>(addr), len) == 0 ? PJ_SUCCESS
                                                                                        : pj_get_netos_error();
}

pj_status_t pj_sock_bind_random(pj_sock_t sock, const pj_sockaddr_in* addr, pj_uint16_t port_range,
                                pj_uint16_t max_try)
{
    pj_sockaddr_in a = *addr;
    pj_uint16_t base = ntohs(addr->sin_port);
    // A range of 0 binds the given port as it stands; port 0 then lets the system choose.
    if (port_range == 0)
        return pj_sock_bind(sock, &a, sizeof(a));
    pj_status_t status = PJ_EUNKNOWN;
    // Port 40000 with range 100 tries ports from 40000 to 40099, possibly the same one twice.
    // After max_try failures the last error is returned; a max_try of 0 gives PJ_EUNKNOWN.
    for (unsigned i = 0; i < max_try; ++i) {
        a.sin_port = htons(static_cast<pj_uint16_t>(base + pj_rand() % port_range));
        status = pj_sock_bind(sock, &a, sizeof(a));
        if (status == PJ_SUCCESS)
            break;
    }
    return status;
}

pj_status_t pj_sock_listen(pj_sock_t sock, int backlog)
{
    return ::listen(static_cast<int>(sock), backlog) == 0 ? PJ_SUCCESS : pj_get_netos_error();
}

pj_status_t pj_sock_accept(pj_sock_t sock, pj_sock_t* newsock, void* addr, int* addrlen)
{
    socklen_t len = addrlen ? static_cast<socklen_t>(*addrlen) : 0;
    int fd = ::accept4(static_cast<int>(sock), static_cast<sockaddr*>(addr), addr ? &len : nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        *newsock = PJ_INVALID_SOCKET;
        return pj_get_netos_error();
    }
    if (addrlen)
        *addrlen = static_cast<int>(len);
    *newsock = fd;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_connect(pj_sock_t sock, const void* addr, int len)
{
    // On a non-blocking socket a connect still in progress is reported as the EINPROGRESS status,
    // not as success.
    return ::connect(static_cast<int>(sock), static_cast<const sockaddr*>(addr), len) == 0 ? PJ_SUCCESS
                                                                                           : pj_get_netos_error();
}

pj_status_t pj_sock_getsockname(pj_sock_t sock, void* addr, int* len)
{
    socklen_t l = static_cast<socklen_t>(*len);
    if (::getsockname(static_cast<int>(sock), static_cast<sockaddr*>(addr), &l) != 0)
        return pj_get_netos_error();
    *len = static_cast<int>(l);
    return PJ_SUCCESS;
}

pj_status_t pj_sock_setsockopt(pj_sock_t sock, int level, int optname, const void* optval, int optlen)
{
    return ::setsockopt(static_cast<int>(sock), level, optname, optval, static_cast<socklen_t>(optlen)) == 0
               ? PJ_SUCCESS
               : pj_get_netos_error();
}

pj_status_t pj_sock_getsockopt(pj_sock_t sock, int level, int optname, void* optval, int* optlen)
{
    socklen_t l = static_cast<socklen_t>(*optlen);
    if (::getsockopt(static_cast<int>(sock), level, optname, optval, &l) != 0)
        return pj_get_netos_error();
    *optlen = static_cast<int>(l);
    return PJ_SUCCESS;
}

pj_status_t pj_sock_send(pj_sock_t sock, const void* buf, pj_ssize_t* len, unsigned flags)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE status instead of a SIGPIPE that
    // could end the process. Success may cover fewer bytes than asked, so callers must check *len.
    ssize_t n = ::send(static_cast<int>(sock), buf, static_cast<size_t>(*len), static_cast<int>(flags) | MSG_NOSIGNAL);
    if (n < 0) {
        *len = -1;
        return pj_get_netos_error();
    }
    *len = n;
    return PJ_SUCCESS;
}

pj_status_t pj_sock_recv(pj_sock_t sock, void* buf, pj_ssize_t* len, unsigned flags)
{
    // On a stream with a non-empty buffer, PJ_SUCCESS with a *len of 0 means the peer has closed
    // its side; PJ_EEOF is not used.
    ssize_t n = ::recv(static_cast<int>(sock), buf, static_cast<size_t>(*len), static_cast<int>(flags));
    if (n < 0) {
        *len = -1;
        return pj_get_netos_error();
    }
    *len = n;
    return PJ_SUCCESS;
}

int pj_sock_select(int n, pj_fd_set_t* readfds, pj_fd_set_t* writefds, pj_fd_set_t* exceptfds,
                   const pj_time_val* timeout)
{
    // A null timeout waits without limit, a negative one polls at once. The copy converts units,
    // 250 ms to 250000 microseconds, and shields the caller's value from select, which may change
    // its argument.
    timeval tv{};
    timeval* ptv = nullptr;
    if (timeout) {
        tv.tv_sec = timeout->sec;
        tv.tv_usec = timeout->msec * 1000;
        if (tv.tv_sec < 0 || tv.tv_usec < 0)
            tv = timeval{};
        ptv = &tv;
    }
    return ::select(n, readfds, writefds, exceptfds, ptv);
}

pj_in_addr pj_inet_addr(const pj_str_t* cp)
{
    pj_in_addr a;
    a.s_addr = INADDR_NONE;
    if (!cp || !cp->ptr || cp->slen <= 0 || cp->slen >= PJ_INET_ADDRSTRLEN)
        return a;
    char text[PJ_INET_ADDRSTRLEN];
    memcpy(text, cp->ptr, static_cast<size_t>(cp->slen));
    text[cp->slen] = 0;
    if (::inet_pton(AF_INET, text, &a) != 1)
        a.s_addr = INADDR_NONE;
    return a;
}

int pj_inet_aton(const pj_str_t* cp, pj_in_addr* inp)
{
    if (!cp || !cp->ptr || cp->slen <= 0 || cp->slen >= PJ_INET_ADDRSTRLEN)
        return 0;
    char text[PJ_INET_ADDRSTRLEN];
    memcpy(text, cp->ptr, static_cast<size_t>(cp->slen));
    text[cp->slen] = 0;
    return ::inet_pton(AF_INET, text, inp) == 1 ? 1 : 0;
}

char* pj_inet_ntop2(int af, const void* src, char* buf, int size)
{
    if (!buf || size <= 0)
        return buf;
    if (!::inet_ntop(af, src, buf, static_cast<socklen_t>(size)))
        buf[0] = 0;
    return buf;
}

pj_status_t pj_sockaddr_in_init(pj_sockaddr_in* addr, const pj_str_t* cp, pj_uint16_t port)
{
    memset(addr, 0, sizeof(*addr));
    addr->sin_family = AF_INET;
    addr->sin_port = htons(port);
    if (!cp || cp->slen == 0)
        return PJ_SUCCESS;
    if (!pj_inet_aton(cp, &addr->sin_addr))
        return PJ_EINVAL;
    return PJ_SUCCESS;
}

pj_status_t pj_sockaddr_parse(int af, unsigned, const pj_str_t* str, pj_sockaddr* addr)
{
    if (af != AF_INET || !str || !str->ptr || str->slen <= 0 || str->slen > 64)
        return PJ_EINVAL;
    char text[72];
    memcpy(text, str->ptr, static_cast<size_t>(str->slen));
    text[str->slen] = 0;
    long port = 0;
    if (char* colon = strchr(text, ':')) {
        *colon = 0;
        char* end = nullptr;
        errno = 0;
        port = strtol(colon + 1, &end, 10);
        // Rejects an empty port, trailing characters and values out of range; errno was cleared
        // first because strtol sets it on overflow but never resets it.
        if (end == colon + 1 || *end != 0 || errno != 0 || port < 0 || port > 65535)
            return PJ_EINVAL;
    }
    pj_str_t host = pj_str(text);
    return pj_sockaddr_in_init(addr, &host, static_cast<pj_uint16_t>(port));
}
