/*
 * Sets up a three-column list with a name filter above it and turns a chosen row into a player.
 * The base class gets the title, columns and request path from the constructor and calls on the
 * overrides here for the rest. A query filters rows already held, without a request of its own.
 */
#include "video/VideoListController.h"

#include "Common/CCLocalQuery.h"
#include "Common/CCMutableDDictionary.h"
#include "controls/CCButton.h"
#include "controls/TextField.h"
#include "Model/ScreenSession.h"
#include "ui/Screen.h"
#include "video/CameraChannels.h"
#include "video/ZQPlayerView.h"

VideoListController::VideoListController()
    : WholeListController(TabBar::Show, "视频监控",
                          {{"联网单位", 106, "Unitname"}, {"安装位置", 106, "Installationlocation"},
                           {"通道数", 106, "Channelnumber"}},
                          "port/videocamera") {}

VideoListController::~VideoListController() = default;

BNetworkHelper::Parameters VideoListController::parameters() const { return {{"name", ScreenSession::account()}}; }

double VideoListController::buildPanel() {
    const double w = view()->bounds().width();
    _textField = std::make_shared<TextField>(ui::Rect(5, 5, w - 80, 25));
    _textField->setPlaceholder("请输入关键字");
    view()->addSubview(_textField);
    auto query = std::make_shared<CCButton>(ui::Rect(w - 70, 5, 60, 25), 0, "查询");
    // clickAction tells this button by its tag; a sender with any other tag goes to the base
    // class.
    query->setTag(Query);
    query->addTarget(this, [this](ui::Control* sender) { clickAction(sender); }, ui::ControlEvent::TouchUpInside);
    view()->addSubview(query);
    // The controls end at 5 + 25 = 30, and 5 more are left below them.
    return 35;
}

void VideoListController::clickAction(ui::View* sender) {
    if (!sender || sender->tag() != Query) {
        WholeListController::clickAction(sender);
        return;
    }
    view()->endEditing(true);
    // Both helpers are made at the first query and kept for later ones.
    if (!_ddict) {
        _ddict = std::make_unique<CCMutableDDictionary>();
        _localQuery = std::make_unique<CCLocalQuery>();
    }
    _ddict->setValue(_textField ? _textField->text() : std::string(), "normal", "Unitname");
    // Filtering starts from allRows(), not from the previous result, so successive queries do not
    // narrow each other.
    showRows(_localQuery->LocalQuery(allRows(), *_ddict));
}

std::shared_ptr<ui::ViewController> VideoListController::recordScreenFor(const nlohmann::json& row) {
    auto channels = CameraChannels::of(row);
    if (!channels.usable()) {
        ScreenSession::toast("该摄像头没有可用通道");
        return nullptr;
    }
    // The names and numbers are moved out, so channels must not be read after this; the connection
    // data comes from the row itself.
    auto player = std::make_shared<ZQPlayerView>();
    player->setChannelName(std::move(channels.names));
    player->setChanelInteger(std::move(channels.numbers));
    player->setCameraContentsArray(CameraChannels::connection(row));
    return player;
}
