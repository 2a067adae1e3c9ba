#pragma once
#include <vector>

#include "ui/PickerViewDataSource.h"
#include "ui/PickerViewDelegate.h"
#include "ui/View.h"

namespace ui {

// Wheels of rows, one per component. A person turns a wheel (drags it) or
// taps a row above or below the selection; the delegate hears the pick.
class PickerView : public View {
public:
    static constexpr double kRowHeight = 36;

    explicit PickerView(const Rect& frame = Rect(0, 0, 320, 216));

    PickerViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(PickerViewDataSource* d) { dataSource_ = d; reloadAllComponents(); }
    PickerViewDelegate* delegate() const { return delegate_; }
    void setDelegate(PickerViewDelegate* d) { delegate_ = d; }
    bool showsSelectionIndicator() const { return indicator_; }
    void setShowsSelectionIndicator(bool s) { indicator_ = s; }

    int numberOfComponents() const;
    int numberOfRowsInComponent(int component) const;
    // Programmatic: the delegate is not told.
    void selectRow(int row, int component, bool animated = false);
    // -1 when the component has no rows.
    int selectedRowInComponent(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    // A person's pick: selects and tells the delegate.
    void pickRow(int row, int component);
    // The mouse wheel over the picker: turns the wheel under `local` a row a
    // notch (positive: the rows below), as a person's pick.
    void turnByWheel(Point local, int notches);

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

protected:
    // Title of a row (delegate's by default); the date picker overrides it.
    virtual std::string title(int row, int component);
    double componentWidth(int component) const;
    int componentAt(double x) const;

private:
    double rowHeight(int component) const;
    PickerViewDataSource* dataSource_ = nullptr;
    PickerViewDelegate* delegate_ = nullptr;
    bool indicator_ = true;
    std::vector<int> selected_;
    int dragComponent_ = -1;
    int dragStartRow_ = 0;
    Point dragStart_;
    bool dragged_ = false;
};

}  // namespace ui
