// A task's checklist and answers texts from the server: reading never
// crashes, and the answers it encodes read back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "supervision/SuperiseChecklist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    // The first NUL (if any) parts the checklist from the answers.
    std::size_t cut = text.find('\0');
    std::string work = text.substr(0, cut);
    std::string content = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    auto list = SuperiseChecklist::read(work, content);
    std::string encoded = list.encode();
    auto again = SuperiseChecklist::read(work, encoded);
    if (again.encode() != encoded) std::abort();
    (void)SuperiseChecklist::read(std::nullopt, content).encode();
    return 0;
}
