#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a request changes what the server holds, by what the server does
// with it (not by its method or its path's name: a GET that makes a task is
// a change). A read may go twice (it may share a kept connection, which the
// HTTP library sends again when that one dies) and follows redirects; a
// change goes once, on a connection of its own, and its sender gets taken,
// refused or unknown (SendOutcome).
enum class RequestKind { Read, Change };

// Every server path the app uses, with its kind: one table. The request
// helpers check each request's path against it as it goes; a path the
// table does not name, or one used as the other kind, is noted (and
// printed), and the suites that drive the screens fail on any note.
class ServerPaths {
public:
    struct Entry {
        const char* pattern;  // below the server's base address; "*" is one whole segment (maybe empty)
        RequestKind kind;
        // When given, the entry is only for requests whose query holds this
        // parameter (a mark sent as "?id=" on a list's path).
        const char* withParameter = nullptr;
    };
    static const std::vector<Entry>& table();

    // The path of an address as the table names it: below the server's base
    // address (StaticModel::getServiceIP) when it is there, else below its
    // host; without query or fragment.
    static std::string pathOf(const std::string& address);
    // The kind the table gives the address's path (nothing: not named).
    static std::optional<RequestKind> kindOf(const std::string& address);
    static bool matches(std::string_view pattern, std::string_view path);

    // Notes the address when the table does not name its path, or names it
    // as the other kind. Thread-safe.
    static void check(const std::string& address, RequestKind kind);
    // The notes since the last clear ("change port/x: not named", ...).
    static std::vector<std::string> misuses();
    static void clearMisuses();
};
