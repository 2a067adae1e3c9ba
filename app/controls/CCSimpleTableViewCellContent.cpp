/*
 * Draws one record as a row of centred text columns. A reset copies the record's values into
 * _labelArray in key order, allows drawing and asks for a redraw; drawRect then walks keys and
 * widths in step. textHeight measures the same texts with the same font and widths, so it must
 * change together with drawRect.
 */
#include "controls/CCSimpleTableViewCellContent.h"

#include <algorithm>

#include "controls/CCUITool.h"
#include "os/Json.h"
#include "ui/GraphicsContext.h"
#include "ui/TextLayout.h"

CCSimpleTableViewCellContent::CCSimpleTableViewCellContent(const ui::Rect& frame, const std::vector<std::string>& keys,
                                                           const std::vector<double>& widths)
    : ui::View(frame), _widthArray(widths), _keyArray(keys) {
    setBackgroundColor(ui::Color::clearColor());
    setAlpha(1);
    setOpaque(false);
    // One slot per key, holding the key itself until a reset; reset indexes the slots by key
    // position and relies on this length.
    for (const auto& k : keys) _labelArray.emplace_back(k);
}

void CCSimpleTableViewCellContent::reset(const nlohmann::json& record) {
    // Only plain values are kept: a list or an object shows as empty and is not copied.
    for (std::size_t i = 0; i < _keyArray.size(); ++i) {
        const auto& value = os::Json::value(record, _keyArray[i]);
        _labelArray[i] = value.is_structured() ? nlohmann::json() : value;
    }
    _canDraw = true;
    setNeedsDisplay();
}

void CCSimpleTableViewCellContent::reset(const nlohmann::json& record, const nlohmann::json&) {
    reset(record);
    // Runs after the plain reset, which would overwrite it. The second column shows this status
    // whatever its key is.
    if (_labelArray.size() > 1 && os::Json::value(record, "Status") == "待提交") _labelArray[1] = "待提交";
}

void CCSimpleTableViewCellContent::reset(const nlohmann::json& record, std::uint8_t color) {
    reset(record);
    // Zero means no new colour: the earlier one stays.
    if (color != 0) colors = color;
}

double CCSimpleTableViewCellContent::columnX(std::size_t column) const {
    double x = 0;
    // With widths 50 and 80, column 2 starts at 130 plus two gaps; a column past the widths gets
    // the end of the last one, gap included.
    for (std::size_t i = 0; i < column && i < _widthArray.size(); ++i) x += _widthArray[i] + _gap;
    return x;
}

std::string CCSimpleTableViewCellContent::columnText(std::size_t column) const {
    // Missing values, the null object and "<null>" are empty text.
    return column < _labelArray.size() ? os::Json::toText(_labelArray[column]) : std::string();
}

double CCSimpleTableViewCellContent::textHeight() const {
    ui::Font font = CCUITool::getDefaultFont(_fontSize);
    double most = 0;
    for (std::size_t i = 0; i < _keyArray.size() && i < _widthArray.size(); ++i)
        most = std::max(most, ui::TextLayout::measure(columnText(i), font, _widthArray[i], 0,
                                                      ui::LineBreakMode::WordWrap, 0).height);
    // The tallest column decides; without columns the result is 0.
    return most;
}

void CCSimpleTableViewCellContent::drawRect(ui::GraphicsContext& ctx, const ui::Rect&) {
    if (!_canDraw || _keyArray.empty()) return;
    double x = 0;
    double H = bounds().height();
    ui::Font font = CCUITool::getDefaultFont(_fontSize);
    ctx.setFillColor(ui::Color::blackColor());
    // A key without a width has no column to go into.
    for (std::size_t i = 0; i < _keyArray.size() && i < _widthArray.size(); ++i) {
        std::string text = columnText(i);
        double w = _widthArray[i];
        double h = ui::TextLayout::measure(text, font, w, 0, ui::LineBreakMode::WordWrap, H, ui::TextAlignment::Center).height;
        // Centres the text by its top: 16 points of text in a row of 44 start at y 14.
        ctx.drawText(text, ui::Rect(x, (H - h) / 2, w, H), font, ui::TextAlignment::Center,
                     ui::LineBreakMode::WordWrap);
        x += w + _gap;
    }
}
