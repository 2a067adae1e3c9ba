#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/ScreenFrameController.h"

// The detail screen of the information lists: its whole view is the detail
// view its caller picks by number (detailView), made from the record (and
// the row index) set before the screen is pushed.
class KnowledgeDetailController : public ScreenFrameController {
public:
    enum DetailView : int { Rule = 0, Scene = 1, Courseware = 2 };

    // A view the screen hosts: its navigation title and how it is made
    // (frame: the screen less the navigation bar; the record; the row index).
    struct Hosted {
        std::string title;
        std::function<std::shared_ptr<ui::View>(const ui::Rect& frame, const nlohmann::json& record,
                                                std::int64_t index)>
            make;
    };
    // The hosted view of a number (nullptr: none; the screen then stays empty and untitled).
    static const Hosted* hosted(int detailView);

    KnowledgeDetailController();

    const nlohmann::json& mDict() const { return _mDict; }
    void setMDict(nlohmann::json record) { _mDict = std::move(record); }
    int detailView() const { return _detailView; }
    void setDetailView(int detailView) { _detailView = detailView; }
    std::int64_t index() const { return _index; }
    void setIndex(std::int64_t index) { _index = index; }

    void loadView() override;
    void viewDidLoad() override;

private:
    nlohmann::json _mDict = nlohmann::json::object();
    int _detailView = Rule;
    std::int64_t _index = 0;
};
