#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/View.h"

// The content of one list row: one text column per record key, side by
// side with fixed widths and a 1-point gap, word-wrapped, centred in its
// column and vertically centred. Drawn as text in the view's own drawing.
class CCSimpleTableViewCellContent : public ui::View {
public:
    CCSimpleTableViewCellContent(const ui::Rect& frame, const std::vector<std::string>& keys,
                                 const std::vector<double>& widths);

    // Column i shows the record's value for key i.
    void reset(const nlohmann::json& record);
    // Also: column 1 shows "待提交" while the record's "Status" is "待提交".
    void reset(const nlohmann::json& record, const nlohmann::json& special);
    // Also: a non-zero flag is kept in `colors`.
    void reset(const nlohmann::json& record, std::uint8_t color);

    // Where column i is drawn (x and width), and its text.
    double columnX(std::size_t column) const;
    std::string columnText(std::size_t column) const;
    std::size_t columnCount() const { return _keyArray.size(); }
    // The type size of the texts (14) and the gap between columns (1).
    void setColumnStyle(unsigned fontSize, double gap) {
        _fontSize = fontSize;
        _gap = gap;
    }
    // The height the texts need, each wrapped whole in its column.
    double textHeight() const;
    bool canDraw() const { return _canDraw; }
    std::uint8_t colorsFlag() const { return colors; }

    void drawRect(ui::GraphicsContext& ctx, const ui::Rect& rect) override;

private:
    std::vector<nlohmann::json> _labelArray;
    std::vector<double> _widthArray;
    std::vector<std::string> _keyArray;
    bool _canDraw = false;
    unsigned _fontSize = 14;
    double _gap = 1;
    std::uint8_t colors = 0;
};
