/*
 * Turns the number set by the caller into a whole screen: hosted() looks it up in one table,
 * loadView() makes the view and viewDidLoad() takes the title from the same entry. Number, record
 * and index must be set before the view loads, since the setters rebuild nothing.
 */
#include "training/KnowledgeDetailController.h"

#include <map>

#include "training/RuleAndSceneDetailView.h"
#include "training/TrainCourwareDetailView.h"
#include "ui/Screen.h"

const KnowledgeDetailController::Hosted* KnowledgeDetailController::hosted(int detailView) {
    static const std::map<int, Hosted> views = {
        {Rule,
         {"消防法规详情",
          [](const ui::Rect& frame, const nlohmann::json& record, std::int64_t) {
              // The last argument selects laws (0) or common knowledge (1); the row index is
              // dropped.
              return std::make_shared<RuleAndSceneDetailView>(frame, record, 0);
          }}},
        {Scene,
         {"消防常识详情",
          [](const ui::Rect& frame, const nlohmann::json& record, std::int64_t) {
              return std::make_shared<RuleAndSceneDetailView>(frame, record, 1);
          }}},
        {Courseware,
         {"培训课件详情",
          [](const ui::Rect& frame, const nlohmann::json& record, std::int64_t index) {
              return std::make_shared<TrainCourwareDetailView>(frame, record, index);
          }}},
    };
    auto it = views.find(detailView);
    // The map is static and const, so the returned pointer stays valid.
    return it == views.end() ? nullptr : &it->second;
}

KnowledgeDetailController::KnowledgeDetailController() : ScreenFrameController(TabBar::Hide) {}

void KnowledgeDetailController::loadView() {
    const Hosted* host = hosted(_detailView);
    // An unknown number, say 7, gets the base class's view.
    if (!host || !host->make) {
        ScreenFrameController::loadView();
        return;
    }
    auto page = host->make(loadFrame(), _mDict, _index);
    if (page) page->setAutoresizingMask(ui::View::FlexibleWidth | ui::View::FlexibleHeight);
    setView(page);
}

void KnowledgeDetailController::viewDidLoad() {
    ScreenFrameController::viewDidLoad();
    const Hosted* host = hosted(_detailView);
    setThemeTitle(host ? host->title : std::string());
}
