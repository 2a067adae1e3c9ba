#pragma once
#include <optional>
#include <string>
#include <string_view>

// Whether a value a server lists back is the value that was sent, read by
// its meaning rather than its spelling: a server may keep a time with
// seconds, a number as 3.0, a text with a trailing space.
class SameMeaning {
public:
    // Same: plainly the value sent. Maybe: it may be (the same day where one
    // side names no time, the same words spaced otherwise). Differs: another
    // value.
    enum class Agreement { Same, Maybe, Differs };

    // Both texts are trimmed of white space and format characters. Two times
    // ("yyyy-MM-dd HH:mm", seconds and fractions optional, "/" or "T"
    // accepted) agree to the minute; two numbers in plain decimal (no
    // leading zeros: "0138" stays a text) agree as numbers; anything else
    // agrees as text. Another spelling of the value sent is Maybe: a time
    // listed as an instant (with an offset, or as unix seconds) that this
    // device's clock, or the wall clock it names, reads as the minute sent;
    // HTML entities, full-width letters and digits; a listed text cut short
    // (with or without "..." or "…") of which the sent one is the whole.
    static Agreement compare(std::string_view sent, std::string_view listed);
    // Whether a listed value may be the one sent in another spelling a
    // server gives it, for what a question says (never to settle): compare
    // says Same or Maybe, or it is the text in another letter case, or the
    // time (also an instant, or unix seconds) by another clock: within 10
    // minutes of it, or 8 hours away (another zone) within 10 minutes.
    static bool resembles(std::string_view sent, std::string_view listed);
    // The weaker of two agreements.
    static Agreement both(Agreement a, Agreement b) { return a > b ? a : b; }

    // A sent value read once, for comparing it with many listed ones (a
    // list of thousands of rows): compare and resembles as above.
    class Sent {
    public:
        explicit Sent(std::string_view sent);
        Agreement compare(std::string_view listed) const;
        bool resembles(std::string_view listed) const;
        // resembles() for a listed value compare() already found to differ.
        bool resemblesDiffering(std::string_view listed) const;

        // A text read as a time of this device's clock, or as a number.
        struct Time {
            int year = 0, month = 0, day = 0, hour = -1, minute = -1;  // hour -1: a date only
        };
        struct Value {
            std::optional<Time> when;
            std::optional<std::string> number;
        };

    private:
        std::string trimmed_, spaced_, plain_, lowered_;
        Value asSent_, asPlain_;  // trimmed_ and plain_ so read
    };
};
