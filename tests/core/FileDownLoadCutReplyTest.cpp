// A courseware download whose compressed reply is cut short inside whole
// framing: a failure that leaves no file, never 下载成功.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/FileDownLoad.h"
#include "Common/FileDownLoadDelegate.h"
#include "os/AppHome.h"
#include "os/FileManager.h"
#include "peers/VerbatimReplies.h"
#include "testsupport/TestHome.h"
#include "ui/testing/Driver.h"

namespace {

using peers::VerbatimReplies;

// Checks what a compressed download does when its body stops early although the HTTP length or
// chunks are correct, so that the end of the compressed data is what gives the cut away. Each case
// serves the same document twice from a peer of its own choosing of bytes, first cut and then
// whole, through one loader. The loader reports to a log that keeps every report in order, so
// index 0 is the cut run and index 1 the whole one. The documents folder is checked after both.
struct CutDownloadLog : FileDownLoadDelegate {
    struct Report {
        std::optional<std::string> data;
        bool ok;
        std::string message;
    };
    std::vector<Report> reports;
    void receiveData(const std::optional<std::string>& data, bool ok, const std::string& message) override {
        reports.push_back({data, ok, message});
    }
};

// A document of 600,070 bytes that compresses as a document does.
std::string coursewareDocument() {
    std::string out = "%PDF-1.4\n";
    // The fixed seed makes the document the same on every run; the unsigned arithmetic wraps at 32
    // bits, which is well defined.
    std::uint32_t seed = 7;
    while (out.size() < 600070) {
        seed = seed * 1664525u + 1013904223u;
        out += "BT /F1 12 Tf " + std::to_string(seed % 600) + " " + std::to_string((seed >> 10) % 800) +
               " Td (fire door " + std::to_string(seed >> 20) + ") Tj ET\n";
    }
    // The loop stops at or just past the size, usually in the middle of a line, so the surplus is
    // trimmed.
    out.resize(600070);
    return out;
}

class FileDownLoadCutReplyTest : public testsupport::HomeTest {};

TEST_F(FileDownLoadCutReplyTest, ACutCompressedDownloadFailsAndSavesNothingAndAWholeOneIsSavedWhole) {
    const std::string document = coursewareDocument();
    VerbatimReplies peer;
    ASSERT_TRUE(peer.start());
    struct Case {
        const char* name;
        VerbatimReplies::Coding coding;
        VerbatimReplies::Framing framing;
    };
    const Case cases[] = {
        {"gzip with its length", VerbatimReplies::Coding::Gzip, VerbatimReplies::Framing::Length},
        {"zlib in chunks", VerbatimReplies::Coding::Zlib, VerbatimReplies::Framing::Chunked},
        {"raw deflate with its length", VerbatimReplies::Coding::RawDeflate, VerbatimReplies::Framing::Length},
    };
    // The counter gives every case its own file name. With a shared name, the file saved whole by
    // one case would still be there when the next checks that its cut download left none.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "course" + std::to_string(n++) + ".pdf";
        peer.answer("/files/" + name,
                    VerbatimReplies::compressedReply(document, c.coding, c.framing, 0.6, "application/pdf"));
        CutDownloadLog log;
        auto d = FileDownLoad::create();
        d->setDelegate(&log);
        d->fileLoadWithUrl(peer.baseUrl() + "files/" + name, true);
        // Waiting ends the test on a timeout, because the lines below index the report.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return log.reports.size() == 1; }));
        EXPECT_FALSE(log.reports[0].ok);
        EXPECT_EQ(log.reports[0].message, "网络链接错误");
        EXPECT_FALSE(log.reports[0].data);
        EXPECT_FALSE(os::FileManager::fileExists(FileDownLoad::downloadPath(name)));

        // Whole, the same download is saved byte for byte.
        peer.answer("/files/" + name,
                    VerbatimReplies::compressedReply(document, c.coding, c.framing, 1.0, "application/pdf"));
        // The same loader is used again on purpose: a failed download must not keep it from
        // completing the next one.
        d->fileLoadWithUrl(peer.baseUrl() + "files/" + name, true);
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return log.reports.size() == 2; }));
        EXPECT_TRUE(log.reports[1].ok);
        EXPECT_EQ(log.reports[1].message, "下载成功");
        auto saved = os::FileManager::readFile(FileDownLoad::downloadPath(name));
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->size(), document.size());
        EXPECT_TRUE(*saved == document);
        // One request for each of the two downloads: the cut reply was not quietly asked for
        // again.
        EXPECT_EQ(peer.requestsTo("/files/" + name), 2u);
    }
}

}  // namespace
