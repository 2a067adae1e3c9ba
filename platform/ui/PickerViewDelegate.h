/*
 * Supplies a picker view with titles and sizes and hears of selections; each operation has a
 * default, so an implementer overrides just what it needs.
 */
#pragma once
#include <optional>
#include <string>

namespace ui {

class PickerView;

// Optional operations.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual std::string titleForRow(PickerView* pickerView, int row, int component) { return {}; }
    virtual void didSelectRow(PickerView* pickerView, int row, int component) {}
    // nullopt means that no width is given, which a plain 0 could not say.
    virtual std::optional<double> widthForComponent(PickerView* pickerView, int component) { return std::nullopt; }
    virtual std::optional<double> rowHeightForComponent(PickerView* pickerView, int component) { return std::nullopt; }
};

}  // namespace ui
