#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "kit/ScreenFrameController.h"

namespace ui {
class ScrollView;
}
class BNetworkHelper;
class CCToggleView;

// One caption and value pair of a record; a link row shows its value as a
// blue link whose tag is the row's index in its group.
struct RecordRow {
    std::string caption;
    std::string key;
    bool link = false;
};

// What a record screen shows and where it asks for it.
struct RecordConfig {
    std::string title;
    std::string path;     // "%@": the row's id, unless idParam is set
    std::string idKey;    // the list row's key that names the record
    std::string idParam;  // sends the id as this parameter instead
    std::vector<RecordRow> top, bottom;
    std::string closedTitle = "点击查看更多", openTitle = "更多信息";
    int narrowRows = 0;  // the first rows keep 105 points free on the right
    bool logsRecord = false;  // writes the record to the console when it arrives
};

// The record screen: asks for the tapped row's record once its view has
// loaded, then shows it as caption and value pairs, a second group behind a
// folding bar. Links are handled by openLink.
class RecordScreenController : public ScreenFrameController,
                               public CCLabelDelegate,
                               public CCToggleViewDelegate {
public:
    static constexpr double kTimeout = 30;

    // A record screen of class T for a list row of the type.
    template <class T>
    static std::shared_ptr<T> forRow(int type, const nlohmann::json& row) {
        auto screen = std::make_shared<T>();
        screen->setType(type);
        screen->setDictionary(row);
        return screen;
    }

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    const nlohmann::json& dictionary() const { return dictionary_; }
    void setDictionary(nlohmann::json row) { dictionary_ = std::move(row); }
    // The record from the server (null before it arrived).
    const nlohmann::json& record() const { return _mDict; }

    void viewDidLoad() override;
    // Asks for the record again; the page is rebuilt from the reply.
    void initData();
    void loadViewWithDict(const nlohmann::json& record);
    void linkClickAction(CCLabel* label) override;
    void toggleAction(CCToggleView* toggleView) override;

    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCToggleView* toggleView() const { return _toggleView.get(); }
    std::int64_t topHeight() const { return _mTopY; }

protected:
    RecordScreenController() : ScreenFrameController(TabBar::Hide) {}
    // The screen's rows for its type.
    virtual RecordConfig recordConfig() const = 0;
    virtual void openLink(int tag) {}
    // A row's value as shown (the record's text under the key by default).
    virtual std::string valueText(const RecordRow& row, const nlohmann::json& record) const;

    // What links open.
    void openFloorPlan(const std::string& url, const std::string& x, const std::string& y);
    void openRoute(double latitude, double longitude, bool animated);
    void push(std::shared_ptr<ui::ViewController> screen, bool animated);

private:
    double addRows(ui::View& into, const std::vector<RecordRow>& rows, double y, int narrowRows);

    int type_ = 0;
    nlohmann::json dictionary_ = nlohmann::json::object();
    nlohmann::json _mDict;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCToggleView> _toggleView;
    std::shared_ptr<BNetworkHelper> _networkHelper;
    std::int64_t _mTopY = 0;
};
