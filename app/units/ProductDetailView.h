#pragma once
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Common/NetworkHelperDelegate.h"
#include "controls/CCLabelDelegate.h"
#include "controls/CCToggleViewDelegate.h"
#include "ui/View.h"
#include "units/ProductLayout.h"

class CCImageView;
class CCToggleView;
class NetworkHelper;
namespace ui {
class ScrollView;
}

// One fire-safety product asked from the server by its tag: the product rows
// beside its picture, then its run information behind a folding bar. The
// "安装位置：" value links to the product's spot on its floor plan.
class ProductDetailView : public ui::View,
                          public NetworkHelperDelegate,
                          public CCToggleViewDelegate,
                          public CCLabelDelegate {
public:
    using Row = ProductLayout::Row;
    static constexpr int kNarrowRows = ProductLayout::kNarrowRows;  // rows kept left of the picture
    static constexpr double kBarHeight = ProductLayout::kBarHeight;
    static const char* const kUrlKey;

    ~ProductDetailView() override;

    // Shows the busy overlay and asks for the product of the tag.
    void obtainData();
    void receiveData(const nlohmann::json& data, bool isSuccess, bool isFinishLoadingAllData,
                     const std::string& message) override;
    void toggleAction(CCToggleView* toggleView) override;
    void linkClickAction(CCLabel* label) override;

    const std::shared_ptr<NetworkHelper>& networkHelper() const { return _networkHelper; }
    void setNetworkHelper(std::shared_ptr<NetworkHelper> helper);

    // The record shown (empty until a reply brings one) and the tag asked for.
    const nlohmann::json& record() const { return _mDict; }
    const std::string& tag() const { return _mTag; }
    int linkRow() const { return _linkRow; }
    // The run-information rows, the same for every product view.
    static const std::vector<Row>& runRows() { return ProductLayout::runRows(); }

    ui::ScrollView* scrollView() const { return _scrollView.get(); }
    CCImageView* imageView() const { return parts_.imageView.get(); }
    CCToggleView* toggleView() const { return parts_.toggleView.get(); }
    // The content height with the run information folded.
    double topHeight() const { return parts_.topHeight; }

protected:
    // linkRow: the index of the "安装位置：" row among productRows.
    ProductDetailView(const ui::Rect& frame, std::string tag, std::vector<Row> productRows, int linkRow);
    // Fills in what the view adds to a record that arrived (its "Tag" is set).
    virtual void completeRecord(nlohmann::json& record) const {}
    // Whether a tapped link label opens the floor plan.
    virtual bool opensFloorPlan(const CCLabel& label) const { return true; }

private:
    void loadLayout();
    void endLoading();

    nlohmann::json _mDict = nlohmann::json::object();
    std::string _mTag;
    std::vector<Row> _topRows;
    int _linkRow;
    std::shared_ptr<ui::ScrollView> _scrollView;
    ProductLayout::Parts parts_;
    std::shared_ptr<NetworkHelper> _networkHelper;
    bool loading_ = false;
};
