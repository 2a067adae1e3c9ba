#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "controls/CCComboBoxDelegate.h"
#include "kit/KeyboardShift.h"
#include "kit/PhotoArea.h"
#include "ui/TextViewDelegate.h"
#include "ui/ViewController.h"

class BNetworkHelper;
class CCButton;
class CCComboBox;
class CCLabel;
class WorkItemUpload;
namespace ui {
class AlertView;
class ScrollView;
class TextView;
}  // namespace ui

// What the maintenance execution screens (work items and service jobs)
// share: the order's or job's number and the item's record, the scroll view
// (with the item number and the worker on top for a work item), bordered boxes under blue headings, the note box that
// lifts the screen over the keyboard, and the sending of the result (busy
// overlay, then "提交数据成功" or "提交数据失败"). A result whose answer was
// lost or unreadable may be the server's: the screen says so, reads the
// order's item list, and goes by what it shows; nothing goes again without
// the person's word.
class WorkItemScreen : public ui::ViewController, public CCComboBoxDelegate, public ui::TextViewDelegate {
public:
    ~WorkItemScreen() override;

    const std::string& num() const { return num_; }
    void setNum(std::string num) { num_ = std::move(num); }
    const nlohmann::json& dictionary() const { return dictionary_; }
    void setDictionary(nlohmann::json record) { dictionary_ = std::move(record); }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void textViewDidBeginEditing(ui::TextView* textView) override;
    void textViewDidEndEditing(ui::TextView* textView) override;
    bool textViewShouldChangeTextInRange(ui::TextView* textView, ui::Range range, const std::string& text) override;

    ui::ScrollView* scrollView() const { return scrollView_.get(); }
    WorkItemUpload* upload() const { return upload_.get(); }
    // The current local time as "yyyy-MM-dd HH:mm:ss".
    static std::string getDateTime();

    // How the last result sent stands with the server: being edited (none
    // sent, or settled), unknown (its answer was lost or unreadable), or
    // held by the server with photos still to go.
    enum class ResultState { Editing, Unsettled, Held };
    ResultState resultState() const { return resultState_; }
    // The standing line over the screen while a result is or was unknown.
    CCLabel* outcomeNote() const { return outcomeNote_.get(); }
    // The toast of a result whose outcome is unknown.
    static std::string outcomeUnknown(bool answered);
    static constexpr const char* kUnknownNote =
        "上次提交的作业结果未收到确认，可能已送达服务器。再次点“提交”将先向服务器核对，未送达才询问是否重新提交。";
    static constexpr const char* kHeldNote = "上次提交的作业结果已送达服务器。";
    static std::string heldPhotosNote(std::size_t photos);
    // The toast of a photo whose outcome is unknown: it stays on the screen,
    // and goes again only with the person's next 提交.
    static std::string photoUnknown(bool answered);
    static constexpr const char* kChecking = "正在向服务器核对...";
    static constexpr const char* kResendTitle = "重新提交";

protected:
    explicit WorkItemScreen(float photoQuality);
    // The item record's text under the key ("" when absent).
    std::string text(const std::string& key) const;
    // The title and the back button (its tag reaches clickAction); made with
    // the screen, since the bar reads them when the screen is pushed.
    void setupBar(const std::string& title, int backTag);
    // White view, scroll view with the top labels.
    void buildFrame();
    // A bordered box with its centred blue heading.
    std::shared_ptr<ui::View> box(const ui::Rect& frame, const std::string& heading);
    static std::shared_ptr<CCLabel> label(ui::View& into, const ui::Rect& frame, const std::string& text,
                                          double size);
    std::shared_ptr<CCButton> button(ui::View& into, const ui::Rect& frame, int style, const std::string& title,
                                     int tag);
    // A drop-down reporting to the screen: the items first, then the delegate,
    // so showing item 0 reports nothing. Added to `into`.
    std::shared_ptr<CCComboBox> comboBox(ui::View& into, const ui::Rect& frame, const std::vector<std::string>& items,
                                         int tag);
    // The rounded note box of a non-conformity panel.
    std::shared_ptr<ui::TextView> makeNoteView(const ui::Rect& frame);
    // Photo slots as the maintenance screens show them.
    static PhotoArea::Config photoConfig(std::size_t maxPhotos);
    // Sends the record body (after the overlay is up); the photos follow.
    void send(const std::string& body);
    virtual void clickAction(ui::View* sender) = 0;
    // Every step went through (after the overlay left and the toast).
    virtual void submitted() = 0;
    // At a press of "提交": true when the press went to the last result,
    // whose outcome is unknown or whose photos are still to go.
    bool settlesFirst();
    // The photos still on the screen, to go after the record.
    virtual std::size_t photosLeft() const { return 0; }
    // Sends the result anew (the person said so after a check).
    virtual void submitResult() {}

    std::shared_ptr<ui::ScrollView> scrollView_;

private:
    struct ResendAsk;
    void fitScrollView();
    void resultUnknown();
    // Reads the order's item list; `pressed`: the person asked (提交).
    void checkServer(bool pressed);
    // What the list said of the item: held, not held, or nothing readable.
    void serverSays(std::optional<bool> held, bool pressed);
    void askResend(const std::string& question);
    void showNote(const std::string& text);

    ResultState resultState_ = ResultState::Editing;
    bool takenBefore_ = false;  // a result of this screen was taken: the list cannot tell a new one
    std::shared_ptr<CCLabel> outcomeNote_;
    std::shared_ptr<BNetworkHelper> checkHelper_;
    std::unique_ptr<ResendAsk> resendAsk_;
    std::shared_ptr<ui::AlertView> resendAlert_;

    std::string num_;
    nlohmann::json dictionary_ = nlohmann::json::object();
    KeyboardShift shift_;
    std::shared_ptr<WorkItemUpload> upload_;
};
