#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <optional>

#include "Common/SendOutcome.h"
#include "ui/View.h"

class CCButton;
class CCLabel;
class NetworkHelper;
class BNetworkHelper;
namespace ui {
class ScrollView;
}

// Detail view 6: one unit application with its pictures, the unit's record
// for a change, and, for a middle-grid officer, "通过" and "未通过" while the
// application is pending. An approval closes the detail and reloads the list.
// The approval is a change: it goes once. Its outcome unknown (no answer, a
// gateway's 502/504, a page in place of the server's reply), the person is
// told so, the list reloads, and the detail reads the records again and shows
// the application as the server lists it (its buttons only while it is
// listed 待处理): a second tap is theirs, on what the server holds.
class ApplicationRecordDetailView : public ui::View {
public:
    enum Tag { OldInfo = 1, SitePlan = 2, Appearance = 3, Pass = 4, Refuse = 5 };
    static const std::vector<std::string>& captions();
    static const std::vector<std::string>& keys();

    ApplicationRecordDetailView(const ui::Rect& frame, const nlohmann::json& dict);
    ~ApplicationRecordDetailView() override;

    void clickAction(ui::View* sender);
    void decided(const SendOutcome& outcome);
    // What the person is told when the approval's outcome is unknown (no
    // answer, or one that says nothing readable).
    static std::string outcomeUnknown(bool answered = false);
    // The status shown while the records that tell it are read again.
    static constexpr const char* kStatusUnknown = "结果未知，正在核对";
    // The records read again could not tell it.
    static constexpr const char* kRecordsUnread = "未能从申请记录中核对，审核结果仍未知，请稍后在申请记录中查看";
    static constexpr double kRecordsTimeout = 25;

    const nlohmann::json& mDict() const { return _mDict; }
    // The button of a tag (nullptr when the view has none).
    CCButton* button(int tag) const;
    CCLabel* titleLabel() const { return title_.get(); }
    ui::ScrollView* scrollView() const { return _scrollView.get(); }

private:
    void build();
    // Reads the records again and shows this application as they list it.
    void readRecords();
    void listed(const std::optional<nlohmann::json>& rows);
    void push(const std::shared_ptr<class ui::ViewController>& screen);

    nlohmann::json _mDict;
    std::shared_ptr<ui::ScrollView> _scrollView;
    std::shared_ptr<CCLabel> title_;
    std::vector<std::shared_ptr<CCButton>> buttons_;
    std::shared_ptr<NetworkHelper> _networkHelper;
    std::shared_ptr<BNetworkHelper> recordsHelper_;
};
