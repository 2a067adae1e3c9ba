#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Common/CCLocalQuery.h"
#include "training/InfoListView.h"
#include "ui/TextFieldDelegate.h"

class CCLabel;
class TextField;

// The courseware list ("培训课件"): pages of courseware with their read and
// download counts, filtered on the device by a title keyword. A tap opens
// the detail and counts a read; a finished download (the notification
// "TrainCouswareView", object: the row's place among the rows shown as
// decimal text, userInfo: {"Id": its "Id"}) counts a download.
// Counts go to the server each on its own request, kept until it ends,
// whose reply is not read.
class TrainCouswareView : public InfoListView, public ui::TextFieldDelegate {
public:
    static constexpr char kNotification[] = "TrainCouswareView";
    static constexpr char kReadKey[] = "url_firetrain_courseware_d_r";
    static constexpr char kDownloadKey[] = "url_firetrain_courseware_d_d";
    static constexpr double kRowHeight = 60;

    explicit TrainCouswareView(const ui::Rect& frame);
    ~TrainCouswareView() override;

    bool textFieldShouldReturn(ui::TextField* textField) override;
    bool textFieldShouldEndEditing(ui::TextField*) override { return true; }
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    // A download finished of the courseware shown at that place, with that
    // "Id". Rows are told apart by their place (two rows may share an Id);
    // after a reload the place is trusted only while its row keeps the Id,
    // and otherwise only a row whose Id no other row holds is counted.
    void update(std::int64_t place, const std::string& id);

    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView* tableView,
                                                             const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    // The records shown, in order.
    std::vector<nlohmann::json> shownRows() const;
    TextField* keyWords() const { return _keyWords.get(); }

    // A count of a record ("ReadTimes", "DownloadTimes") one higher, as decimal text.
    static void raiseCount(nlohmann::json& record, const std::string& key);
    // Tells the server of a read or a download (the template's key) of a courseware.
    static void sendCount(const std::string& templateKey, const nlohmann::json& record);

protected:
    double buildTop() override;
    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const nlohmann::json& record) override;
    std::shared_ptr<ui::ViewController> detailFor(const nlohmann::json& record) override;

private:
    void applyKeyword();

    std::vector<std::size_t> mTempArray;  // places in the loaded records (mAllArray) of the rows shown
    CCLocalQuery _localQuery;
    std::shared_ptr<CCLabel> caption_;
    std::shared_ptr<TextField> _keyWords;
};
