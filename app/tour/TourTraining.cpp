// The demo tour. Information and training: news, laws, courseware and exams.
#include "tour/TourAreas.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "controls/CCButton.h"
#include "controls/CCComboBox.h"
#include "controls/CCLabel.h"
#include "controls/CCRadioGroup.h"
#include "controls/TextField.h"
#include "kit/CCTabBarController.h"
#include "tour/TourSteps.h"
#include "training/AnnouncementController.h"
#include "training/AnnouncementDetailController.h"
#include "training/ExamQuestions.h"
#include "training/FireNewsController.h"
#include "training/KnowledgeController.h"
#include "training/KnowledgeDetailController.h"
#include "training/KnowledgeListView.h"
#include "training/HeadView.h"
#include "training/NewsListView.h"
#include "training/TrainController.h"
#include "training/TrainCourwareDetailView.h"
#include "training/TrainCouswareView.h"
#include "training/TrainExamScanController.h"
#include "training/TrainExamScoreController.h"
#include "training/TrainExamTestController.h"
#include "training/TrainExamView.h"
#include "ui/Button.h"
#include "ui/NavigationController.h"
#include "ui/RefreshFooterView.h"
#include "ui/RefreshHeaderView.h"
#include "ui/SegmentedControl.h"
#include "ui/WebView.h"
#include "ui/Window.h"
#include "ui/testing/Driver.h"

namespace tour {

// News and knowledge: fire news paged through and an article opened, centre
// news and the announcements; then under training the laws of one category
// through the drop-down, and one law opened.
int newsKnowledge(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    // The callable returned here takes a shot name and a reason, and its result is handed straight
    // back as this function's exit value, so each failure names the step it stopped at.
    auto failed = failure(window, dir);
    // A null list counts as not idle. Header and footer both have to be at rest, because a reload
    // shows in the header and a further page in the footer.
    auto idle = [](InfoListView* list) {
        return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing();
    };
    // The handler receives the control itself, so the new index has to be in place before
    // valueChanged is called.
    auto chooseSegment = [](SegmentContainerController* screen, int index) {
        screen->segmentedControl()->setSelectedSegmentIndex(index);
        screen->valueChanged(screen->segmentedControl());
    };
    // A null from openGroup or from a cast passes down to list, so the one check below covers the
    // group, the screen and its list.
    auto* tabs = openGroup(nav, 6);
    auto* news = tabs ? dynamic_cast<FireNewsController*>(tabs->selectedViewController()) : nullptr;
    InfoListView* list = news ? news->list(0) : nullptr;
    // Being idle is not enough: a list that has not begun to load, or that came back empty, is
    // idle too. The rows show that data has arrived.
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-list", "the fire news did not load");
    runFor(1.0);  // the thumbnails
    shot(window, dir, "training-news-list");
    // Page 1 is already loaded, so the loop pulls twice, for pages 2 and 3. The result of the wait
    // is not checked: a page that does not come in time leaves the tour running and shows in the
    // counts printed below.
    for (int page = 2; page <= 3; ++page) {
        ui::testing::pullFooter(list->tableView());
        runFor(15, [&] { return idle(list); });
    }
    // The cast makes the page number match %lld whatever integer type pageNo() has.
    std::printf("tour: %zu fire news in %lld pages (%s)\n", list->rows().size(),
                static_cast<long long>(list->pageNo()), ui::testing::toastText().c_str());
    runFor(0.3);
    shot(window, dir, "training-news-paged");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    // The class of the top controller tells whether the tap pushed the article: the cast gives
    // null if another screen is still in front.
    auto* article = dynamic_cast<AnnouncementDetailController*>(nav->topViewController());
    if (!article || article->webView()->html().empty()) return failed("training-news-article", "no article opened");
    shot(window, dir, "training-news-article");
    // The news screen has to be in front again before its second segment is chosen. Passing false
    // skips the animation.
    nav->popViewController(false);
    runFor(0.3);

    chooseSegment(news, 1);
    // From here list points at the second segment's own list. The wait reads the variable by
    // reference and idle takes the list as an argument, so both follow the change.
    list = news->list(1);
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-center", "the centre news did not load");
    runFor(1.0);
    shot(window, dir, "training-news-center");

    // The strip holds views of several kinds, so a tab is picked by being a button with tag 1, the
    // tags counting from 0. If none is found nothing is tapped, and the cast of the selected
    // controller below decides whether the tour goes on.
    ui::Button* second = nullptr;
    for (const auto& v : tabs->tabStrip()->subviews())
        if (auto* b = dynamic_cast<ui::Button*>(v.get()); b && b->tag() == 1) second = b;
    if (second) ui::testing::tap(second);
    runFor(1.0);
    auto* notices = dynamic_cast<AnnouncementController*>(tabs->selectedViewController());
    list = notices ? notices->list(0) : nullptr;
    if (!list || !runFor(15, [&] { return idle(list) && !list->rows().empty(); }))
        return failed("training-news-announcements", "the announcements did not load");
    runFor(1.0);
    shot(window, dir, "training-news-announcements");

    // The next group is opened from the main menu, so the stack is unwound first. The screens and
    // lists taken from the news group are not used after this point.
    if (!backToMenu(nav)) return 1;
    tabs = openGroup(nav, 8);
    auto* knowledge = tabs ? dynamic_cast<KnowledgeController*>(tabs->selectedViewController()) : nullptr;
    KnowledgeListView* laws = knowledge ? knowledge->list(0) : nullptr;
    // The tests run left to right, so the drop-down is read once laws is known to exist and to be
    // loaded. It needs three entries because row 2, the third, is chosen below.
    if (!laws || !runFor(15, [&] { return idle(laws) && !laws->rows().empty(); }) ||
        laws->comboBox()->getDataArray().size() < 3)
        return failed("training-knowledge-laws", "the laws did not load");
    ui::testing::tap(laws->comboBox()->button());
    runFor(0.4);
    shot(window, dir, "training-knowledge-laws");
    ui::testing::selectRow(laws->comboBox()->tableView(), {0, 2});
    // This short run lets the reload begin. Without it the next wait could find the list still
    // idle and end at once, with the old rows in place.
    runFor(0.3);
    runFor(15, [&] { return idle(laws); });
    std::string category = laws->category();
    // Each comparison adds 0 or 1: of five rows with two of another type, others ends at 2. A row
    // without a Type reads as an empty string, so it counts as foreign when a category is set.
    std::size_t others = 0;
    for (const auto& row : laws->rows()) others += row.value("Type", "") != category;
    std::printf("tour: %zu laws of %s (%zu of other categories)\n", laws->rows().size(), category.c_str(), others);
    runFor(0.3);
    shot(window, dir, "training-knowledge-filtered");
    // Both tests are needed, since an empty list also has no rows of other categories.
    if (laws->rows().empty() || others != 0) return failed("training-knowledge-filtered", "the category did not apply");

    ui::testing::selectRow(laws->tableView(), {0, 0});
    runFor(0.6);
    auto* detail = dynamic_cast<KnowledgeDetailController*>(nav->topViewController());
    // The web view is looked up by class in the detail screen's view tree. It can be there before
    // its text is, hence the wait on html().
    auto* web = detail ? ui::testing::findByClass<ui::WebView>(detail->view().get()) : nullptr;
    if (!web || !runFor(15, [&] { return !web->html().empty(); }))
        return failed("training-knowledge-law", "the law did not open");
    runFor(0.3);
    shot(window, dir, "training-knowledge-law");
    return 0;
}

// Training: the courseware list searched, one courseware opened and
// downloaded; under the exams a section opened, a chapter tested, handed in,
// its score and its wrong answers.
int training(ui::Window& window, ui::NavigationController* nav, const std::string& dir) {
    auto failed = failure(window, dir);
    // The same group as the laws, this time opened at its second page, as the page index counts
    // from 0.
    auto* tabs = openGroup(nav, 8, 1);
    runFor(0.2);
    auto* train = tabs ? dynamic_cast<TrainController*>(tabs->selectedViewController()) : nullptr;
    TrainCouswareView* list = train ? train->coursewareView() : nullptr;
    auto idle = [&] { return list && !list->header()->isRefreshing() && !list->footer()->isRefreshing(); };
    if (!list || !runFor(15, [&] { return idle() && !list->rows().empty(); }))
        return failed("training-course-list", "the courseware did not load");
    runFor(0.5);
    shot(window, dir, "training-course-list");

    // Setting the text does not stand for the Return key, so its handler is called directly to run
    // the search. shownRows() then holds the matches, while rows() keeps all the courseware
    // loaded.
    list->keyWords()->setText("消防");
    list->textFieldShouldReturn(list->keyWords());
    runFor(0.3);
    std::printf("tour: %zu of %zu courseware hold 消防\n", list->shownRows().size(), list->rows().size());
    shot(window, dir, "training-course-search");
    if (list->shownRows().empty()) return failed("training-course-search", "no courseware holds the keyword");

    ui::testing::selectRow(list->tableView(), {0, 0});
    runFor(0.6);
    auto* detailScreen = dynamic_cast<KnowledgeDetailController*>(nav->topViewController());
    // The courseware opens in the same controller class as a law, so it is told apart by the class
    // of the controller's view.
    auto* detail = detailScreen ? dynamic_cast<TrainCourwareDetailView*>(detailScreen->view().get()) : nullptr;
    if (!detail || !runFor(15, [&] { return !detail->webView()->html().empty(); }))
        return failed("training-course-detail", "the courseware did not open");
    runFor(0.3);
    shot(window, dir, "training-course-detail");
    ui::testing::tap(detail->downloadButton());
    runFor(0.3);
    // This first alert must be answered before the wait below. That wait ends on any visible
    // alert, so one left open would pass for the news that the download is done.
    ui::testing::tapAlertButton("确定");
    if (!runFor(15, [] { return ui::testing::visibleAlert() != nullptr; }))
        return failed("training-course-downloaded", "the courseware was not downloaded");
    runFor(0.3);
    shot(window, dir, "training-course-downloaded");
    ui::testing::tapAlertButton("确定");
    // The path is read before the pop, because detail belongs to the screen that is about to leave
    // the stack.
    std::printf("tour: courseware saved to %s\n", detail->savedPath().c_str());
    nav->popViewController(false);
    runFor(0.3);

    train->segmentedControl()->setSelectedSegmentIndex(1);
    train->valueChanged(train->segmentedControl());
    TrainExamView* exams = train->examView();
    if (!exams || !runFor(15, [&] { return !exams->header()->isRefreshing() && !exams->headViewArray().empty(); }))
        return failed("training-exam-directory", "the exam directory did not load");
    // Tapping the head opens its section, which gives the row selected next. The wait above made
    // sure that there is a first head.
    ui::testing::tap(exams->headViewArray()[0].get());
    runFor(0.5);
    shot(window, dir, "training-exam-directory");

    ui::testing::selectRow(exams->tableView(), {0, 0});
    runFor(0.4);
    ui::testing::tapActionSheetButton("开始测试");
    runFor(0.6);
    auto* test = dynamic_cast<TrainExamTestController*>(nav->topViewController());
    // Questions are numbered from 1 and keyed by that number as text, so the first is under "1".
    // Both the index and the questions have to be there before an answer can be looked up.
    if (!test || !runFor(15, [&] { return test->currentIndex() == 1 && !test->mAllDict().empty(); }))
        return failed("training-exam-test", "the test did not start");
    // The first question answered right, the second wrong.
    for (int question = 0; question < 2; ++question) {
        int right = ExamQuestions::rightOption(test->mAllDict()[std::to_string(test->currentIndex())]);
        // With option 2 right, the first question gets 2. The second gets 0, or 1 when 0 is the
        // right one, so it is wrong either way. std::max keeps a negative result from turning into
        // a huge unsigned index.
        unsigned option = question == 0 ? static_cast<unsigned>(std::max(right, 0)) : (right == 0 ? 1u : 0u);
        ui::testing::tap(test->radioGroup()->getCheckedRadioButton(option));
        runFor(0.3);
        // Next is tapped after the first question alone, so the second one is still on show for
        // the shot and the handing in.
        if (question == 0) ui::testing::tap(test->barButton(TrainExamTestController::Next));
        runFor(0.3);
    }
    shot(window, dir, "training-exam-test");
    ui::testing::tap(test->barButton(TrainExamTestController::HandIn));
    runFor(0.3);
    ui::testing::tapAlertButton("确定");
    runFor(0.8);
    auto* score = dynamic_cast<TrainExamScoreController*>(nav->topViewController());
    if (!score) return failed("training-exam-score", "the test was not scored");
    shot(window, dir, "training-exam-score");
    // The score is printed for the reader and not compared with an expected value.
    std::printf("tour: the test scored %s\n", ui::testing::textOf(score->scoreLabel()).c_str());

    ui::testing::tap(score->button(TrainExamScoreController::WrongOnly));
    runFor(0.8);
    auto* wrong = dynamic_cast<TrainExamScanController*>(nav->topViewController());
    // The class alone would not show that the list is limited to wrong answers, so the flag is
    // checked as well. The second question was answered wrong to give this screen something to
    // show.
    if (!wrong || !wrong->isJustScanError()) return failed("training-exam-wrong", "the wrong answers did not show");
    shot(window, dir, "training-exam-wrong");
    return 0;
}

}  // namespace tour
