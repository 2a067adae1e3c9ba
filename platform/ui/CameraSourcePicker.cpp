/*
 * Lays out one button per source file in a three-column grid and points the camera reader at the
 * file whose button is tapped. reload() fills files_ and buttons_ in the same order, and that
 * shared index links a button's tag, its file and its colour. After a rebuild or a choice, mark()
 * recolours the grid from the reader's target, so no selection is stored here.
 */
#include "ui/CameraSourcePicker.h"

#include <algorithm>

#include "os/CameraReader.h"
#include "ui/Button.h"

namespace ui {

namespace {
constexpr int kColumns = 3;
constexpr double kGap = 4;
const Color kIdle(1, 1, 1, 0.18);
const Color kChosen(0.2, 0.75, 0.35, 0.9);
}  // namespace

CameraSourcePicker::CameraSourcePicker(const Rect& frame, os::CameraReader& reader) : ScrollView(frame), reader_(reader) {
    setBackgroundColor(Color(0, 0, 0, 0.5));
    reload();
}

std::string CameraSourcePicker::titleOf(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    // A dot in first place is kept, so a name such as ".png" does not become empty.
    if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    // A picture of a code is named "<kind>-<code>": the button shows the code
    // as printed on the tag (an EAN-13 with its check digit).
    for (std::string kind : {"qr-", "code128-", "ean13-"}) {
        if (name.rfind(kind, 0) != 0 || name.size() == kind.size()) continue;
        std::string code = name.substr(kind.size());
        if (kind == "ean13-" && code.size() == 12 &&
            std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            int sum = 0;
            // Weights alternate 1 and 3 from the left. For 690123456789 the sum is 128, so the
            // digit is 10 - 8 = 2; the outer % 10 turns a 10 into 0 when the sum ends in 0.
            for (std::size_t i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 ? 3 : 1);
            code += static_cast<char>('0' + (10 - sum % 10) % 10);
        }
        return code;
    }
    return name;
}

void CameraSourcePicker::reload() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    files_ = os::CameraReader::sourceFiles();
    // Three columns have four gaps: a width of 316 gives (316 - 16) / 3 = 100, with buttons at x =
    // 4, 108 and 212.
    const double width = (bounds().width() - kGap * (kColumns + 1)) / kColumns;
    for (std::size_t i = 0; i < files_.size(); ++i) {
        auto b = std::make_shared<Button>(Rect(kGap + double(i % kColumns) * (width + kGap),
                                               kGap + double(i / kColumns) * kRowHeight, width, kRowHeight - kGap));
        b->setTitle(titleOf(files_[i]));
        b->setTitleColor(Color::whiteColor());
        b->titleLabel().setFont(Font::systemFontOfSize(10));
        b->layer().setCornerRadius(4);
        b->setTag(static_cast<int>(i));
        b->addTarget(this, [this](Control* c) { choose(static_cast<std::size_t>(c->tag())); },
                     ControlEvent::TouchUpInside);
        addSubview(b);
        buttons_.push_back(b);
    }
    // Rounds up so a partly filled last row can be scrolled to: 7 files make 3 rows.
    std::size_t rows = (files_.size() + kColumns - 1) / kColumns;
    setContentSize({bounds().width(), kGap + double(rows) * kRowHeight});
    mark();
}

void CameraSourcePicker::choose(std::size_t index) {
    if (index >= files_.size()) return;
    reader_.flushCache();  // the same picture chosen again is read again
    reader_.aimAt(files_[index]);
    mark();
}

void CameraSourcePicker::mark() {
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setBackgroundColor(files_[i] == reader_.target() ? kChosen : kIdle);
}

}  // namespace ui
