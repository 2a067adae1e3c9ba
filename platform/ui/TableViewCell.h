/*
 * Holds the pieces of one table row and the state that decides which of them show. Pieces a row
 * doesn't use stay null, so a plain row costs little. Changing the accessory or separator asks for
 * a layout, while selection and highlight update their background directly.
 */
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/View.h"

namespace ui {

class Button;

// A row of a table: a content view (screens add their views to it), the
// labels and image of the standard styles, an accessory, backgrounds for
// normal and selected. Cells are reused by identifier.
class TableViewCell : public View {
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class SelectionStyle { None, Blue, Gray, Default };
    enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

    explicit TableViewCell(Style style = Style::Default, std::string reuseIdentifier = {});

    // Set in the constructor with no setter, so a cell belongs to one reuse queue for life.
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    Style style() const { return style_; }
    View& contentView() { return *content_; }
    // Made on first use.
    Label& textLabel();
    // Null in the Default style, so check before use.
    Label* detailTextLabel();
    ImageView& imageView();

    AccessoryType accessoryType() const { return accessory_; }
    // Has no visible effect while an accessoryView is set, since that takes its place.
    void setAccessoryType(AccessoryType a) { accessory_ = a; setNeedsLayout(); }
    const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
    void setAccessoryView(std::shared_ptr<View> v);
    SelectionStyle selectionStyle() const { return selectionStyle_; }
    // Only stored; a background already showing changes at the next selection or highlight call.
    void setSelectionStyle(SelectionStyle s) { selectionStyle_ = s; }
    const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
    void setBackgroundView(std::shared_ptr<View> v);
    const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(std::shared_ptr<View> v);

    bool isSelected() const { return selected_; }
    // An override should call this one too, or the flag and the selection background won't follow.
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);
    // Called before the table hands the cell out again.
    virtual void prepareForReuse() {}

    // Set by the table.
    void setSeparator(bool shown, const Color& color);
    bool showsSeparator() const { return separator_; }
    // Stays until hideDeleteButton(); a tap runs onDelete but doesn't remove the button. An empty
    // onDelete is allowed.
    void showDeleteButton(const std::string& title, std::function<void()> onDelete);
    void hideDeleteButton();
    Button* deleteButton() const { return deleteButton_.get(); }

    void layoutSubviews() override;
    void drawRect(GraphicsContext& ctx, const Rect& rect) override;

private:
    void updateSelectionViews(bool animated);
    // Highlight and selection count alike, so ending a press on a selected row leaves the
    // background in place. Styles other than None make no difference here.
    bool showsSelection() const { return (selected_ || highlighted_) && selectionStyle_ != SelectionStyle::None; }

    Style style_;
    std::string reuseIdentifier_;
    std::shared_ptr<View> content_;
    std::shared_ptr<Label> textLabel_, detailLabel_;
    std::shared_ptr<ImageView> imageView_;
    AccessoryType accessory_ = AccessoryType::None;
    std::shared_ptr<View> accessoryView_;
    SelectionStyle selectionStyle_ = SelectionStyle::Default;
    std::shared_ptr<View> backgroundView_, selectedBackgroundView_, defaultSelected_;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<ImageView> standardAccessory_;
    std::shared_ptr<View> separatorView_;
    bool selected_ = false, highlighted_ = false;
    // On from the start, so a cell draws its line unless setSeparator() turns it off.
    bool separator_ = true;
    Color separatorColor_{0.8, 0.8, 0.8, 1};
};

}  // namespace ui
