#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/SendOutcome.h"
#include "Common/CCLocalQuery.h"
#include "training/InfoListView.h"
#include "ui/TextFieldDelegate.h"

class CCLabel;
namespace os {
struct Notification;
}  // namespace os
class TextField;

// The courseware list ("培训课件"): pages of courseware with their read and
// download counts, filtered on the device by a title keyword. A tap opens
// the detail and counts a read; a finished download (the notification
// "TrainCouswareView", object: the row's place among the rows shown as
// decimal text, userInfo: {"Id": its "Id"}) counts a download. Each count
// goes to the server on its own request, kept until it ends, and shows
// only once the server's envelope says it was taken: then kCounted (the
// same object, userInfo {"Id", "Count": "ReadTimes" or "DownloadTimes"})
// raises it here and in the detail open on it.
class TrainCouswareView : public InfoListView, public ui::TextFieldDelegate {
public:
    static constexpr char kNotification[] = "TrainCouswareView";
    static constexpr char kCounted[] = "TrainCouswareViewCounted";
    // A count whose outcome is unknown (same object and userInfo as
    // kCounted): it is not sent again; the list reads the count its row's
    // page shows now.
    static constexpr char kCountUnknown[] = "TrainCouswareViewCountUnknown";
    static constexpr char kReadKey[] = "url_firetrain_courseware_d_r";
    static constexpr char kDownloadKey[] = "url_firetrain_courseware_d_d";
    static constexpr double kRowHeight = 60;

    explicit TrainCouswareView(const ui::Rect& frame);
    ~TrainCouswareView() override;

    bool textFieldShouldReturn(ui::TextField* textField) override;
    bool textFieldShouldEndEditing(ui::TextField*) override { return true; }
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    // A download finished of the courseware shown at that place, with that
    // "Id": the server is told.
    void update(std::int64_t place, const std::string& id);
    // The loaded record a count of (place, id) belongs to, or none. Rows are
    // told apart by their place (two rows may share an Id); after a reload
    // the place is trusted only while its row keeps the Id, and otherwise
    // only a row whose Id no other row holds is meant.
    nlohmann::json* rowAt(std::int64_t place, const std::string& id);

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // The records shown, in order.
    std::vector<nlohmann::json> shownRows() const;
    TextField* keyWords() const { return _keyWords.get(); }

    // A count of a record ("ReadTimes", "DownloadTimes") one higher, as decimal text.
    static void raiseCount(nlohmann::json& record, const std::string& key);
    // Tells the server of a read or a download (the template's key) of the
    // courseware of that id shown at that place; kCounted follows once the
    // server has taken it. No id: nothing is sent.
    static void sendCount(const std::string& templateKey, const std::string& id, std::int64_t place);
    // Whether a count's reply says the server took it: an envelope of
    // success that was not set aside as a repeat.
    static bool taken(const SendOutcome& outcome);
    // The place a notification's object gives as decimal text.
    static bool placeOf(const os::Notification& note, std::int64_t& place);

protected:
    double buildTop() override;
    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const nlohmann::json& record) override;
    std::shared_ptr<ui::ViewController> detailFor(const nlohmann::json& record) override;

private:
    void applyKeyword();
    // Shows the count the row's page lists now (PageLoader::relist).
    void recheck(const std::string& id, const std::string& key);

    std::vector<std::size_t> mTempArray;  // places in the loaded records (mAllArray) of the rows shown
    CCLocalQuery _localQuery;
    std::shared_ptr<CCLabel> caption_;
    std::shared_ptr<TextField> _keyWords;
};
