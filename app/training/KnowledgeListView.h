#pragma once
#include <optional>
#include <string>
#include <vector>

#include "controls/CCComboBoxDelegate.h"
#include "training/InfoListView.h"

class CCComboBox;
class CCLabel;

// What tells the law and common-knowledge lists apart.
struct KnowledgeListConfig {
    std::string caption;       // in front of the drop-down
    std::string allEntry;      // the first entry: every category, sent as ""
    std::string categoryPath;  // "%@": the account
    std::string pagePath;      // "%i": the page, "%@": the account; "search": the category
    int detailView = 0;        // the KnowledgeDetailController view a tap opens
};

// The law or common-knowledge list: a category drop-down over a paged table
// of 60-point rows. The categories ("Φ"-separated) are asked for first, by
// whichever pull comes while they are missing; that pull's spinner ends with
// their reply. Then pages of the chosen category. A choice made while a page
// loads replaces that load with page 1 of the choice.
class KnowledgeListView : public InfoListView, public CCComboBoxDelegate {
public:
    static constexpr double kRowHeight = 60;
    static constexpr char kSeparator[] = "Φ";

    void selected(CCComboBox* comboBox, unsigned index) override;
    // The categories of a category reply: its "returnStatus" text split at
    // kSeparator; nothing when that is no text or the envelope does not say success.
    static std::optional<std::vector<std::string>> categoriesOf(const nlohmann::json& reply);

    const KnowledgeListConfig& config() const { return config_; }
    bool isQueryTitleSuccess() const { return isQueryTitleSuccess_; }
    CCComboBox* comboBox() const { return _comboBox.get(); }
    // The category sent with the pages ("" for every category).
    std::string category() const;

protected:
    KnowledgeListView(const ui::Rect& frame, KnowledgeListConfig config);

    double buildTop() override;
    double rowHeightFor(const nlohmann::json& record) override;
    std::shared_ptr<ui::TableViewCell> cellFor(ui::TableView& table, const nlohmann::json& record) override;
    std::shared_ptr<ui::ViewController> detailFor(const nlohmann::json& record) override;

private:
    void requestCategories(bool refresh);
    void categoriesArrived(bool refresh, const std::optional<std::string>& data, bool ok, const std::string& message);

    KnowledgeListConfig config_;
    std::shared_ptr<CCLabel> _textConboBox;
    std::shared_ptr<CCComboBox> _comboBox;
    bool isQueryTitleSuccess_ = false;
    bool fillingEntries_ = false;
};
