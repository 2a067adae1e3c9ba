#pragma once
#include <memory>
#include <string>
#include <vector>

#include "controls/CCButton.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioButton.h"
#include "controls/CCRadioGroup.h"
#include "peers/ListRoutes.h"
#include "training/ExamQuestionController.h"
#include "training/TrainingFixture.h"
#include "ui/AlertView.h"

namespace trainingtest {

// The exam screens against a question bank on the platform server: every
// chapter's questions served ten to a page by the page number in the path.
class ExamTest : public TrainingTest {
protected:
    // n questions "题目1"... with options "A、甲|B、乙|C、丙", right answer "A、甲", 5 points each.
    static json bank(int n) {
        json rows = json::array();
        for (int i = 1; i <= n; ++i)
            rows.push_back({{"Title", "题目" + std::to_string(i)},
                            {"Answer", "A、甲选项|B、乙选项|C、丙选项"},
                            {"CorrectAnswer", "A、甲"},
                            {"Score", "5"}});
        return rows;
    }
    void serve(const json& rows) {
        auto handler = peers::ListRoutes::handler({{"rows", rows}, {"pageSize", 10}, {"page", "path"}});
        ASSERT_TRUE(handler.has_value());
        server.route("GET", "/port/train/exam/*", *handler);
    }
    // The choice of the directory's section 2 (index 1), chapter 3 (row 2).
    static json choice(const json& count, const std::string& section = "第二章", const std::string& chapter = "灭火器") {
        json c = {{"indexPath", {{"section", 1}, {"row", 2}}}, {"section", section}, {"chapter", chapter}};
        if (!count.is_null()) c["count"] = count;
        return c;
    }
    // Opens a screen and waits until its first page is in.
    template <class Screen>
    std::shared_ptr<Screen> open(const json& record, std::size_t requests = 1) {
        auto screen = std::make_shared<Screen>();
        screen->setMDict(record);
        show(screen);
        EXPECT_TRUE(requestsArrive(requests));
        EXPECT_TRUE(waitFor([] { return !busy(); }));
        return screen;
    }
    static bool busy() { return t::findByText("获取题目...") != nullptr; }
    // Taps a bottom-bar button and lets what it asked for arrive.
    void press(ExamQuestionController& screen, int tag) {
        ASSERT_NE(screen.barButton(tag), nullptr);
        ASSERT_TRUE(t::tap(screen.barButton(tag)));
        settle();
        waitFor([] { return !busy(); });
    }
    static std::string counter(ExamQuestionController& screen) { return t::textOf(screen.counterLabel()); }
    static std::string questionText(ExamQuestionController& screen) { return t::textOf(screen.questionLabel()); }
    // The index of the marked option (-1: none).
    static int marked(ExamQuestionController& screen) {
        CCRadioGroup* group = screen.radioGroup();
        for (unsigned i = 0; i < group->count(); ++i)
            if (group->getCheckedRadioButton(i)->isChecked()) return static_cast<int>(i);
        return -1;
    }
    static int markedCount(ExamQuestionController& screen) {
        int n = 0;
        for (unsigned i = 0; i < screen.radioGroup()->count(); ++i) n += screen.radioGroup()->getCheckedRadioButton(i)->isChecked();
        return n;
    }
    static void choose(ExamQuestionController& screen, unsigned option) {
        ASSERT_LT(option, screen.radioGroup()->count());
        t::tap(screen.radioGroup()->getCheckedRadioButton(option));
    }
    std::vector<std::string> examPages() const {
        std::vector<std::string> out;
        for (const auto& r : server.requestsTo("/port/train/exam/*")) out.push_back(r.target);
        return out;
    }
};

}  // namespace trainingtest
