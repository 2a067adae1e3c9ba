/*
 * Turns HTML into plain words shown in a read-only text view that fills the web view. Both load
 * calls bump generation_ and post finishLoad to the main run loop, which tells the delegate and
 * sets the text. A posted result counts only while its number is still the current one, so a newer
 * load or stopLoading silently retires it.
 */
#include "ui/WebView.h"

#include "os/RunLoop.h"
#include "ui/TextView.h"

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ui {

WebView::WebView(const Rect& frame) : View(frame) {
    setBackgroundColor(Color::whiteColor());
    text_ = std::make_shared<TextView>(bounds());
    text_->setEditable(false);
    text_->setFont(Font::systemFontOfSize(16));
    addSubview(text_);
}

ScrollView& WebView::scrollView() { return *text_; }

void WebView::layoutSubviews() { text_->setFrame(bounds()); }

// One pass over the characters, either inside a tag or in text. For example "<p>a &amp; b</p>"
// gives "a & b" and a new line, which the final trim removes.
std::string WebView::plainText(const std::string& html) {
    std::string out;
    bool inTag = false;
    std::string tag;
    bool skip = false;  // inside <script> or <style>
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (inTag) {
            if (c == '>') {
                inTag = false;
                std::string name;
                // The name ends at the first space, so "BR class=x" is read as "br". "<br/>" has
                // no space, which is why "br/" is in the list too.
                for (char t : tag) {
                    if (std::isspace(static_cast<unsigned char>(t))) break;
                    name += static_cast<char>(std::tolower(static_cast<unsigned char>(t)));
                }
                if (name == "script" || name == "style") skip = true;
                else if (name == "/script" || name == "/style") skip = false;
                else if (name == "br" || name == "br/" || name == "/p" || name == "/div" || name == "/li" ||
                         name == "/h1" || name == "/h2" || name == "/h3" || name == "/tr")
                    out += '\n';
                tag.clear();
            } else {
                tag += c;
            }
            continue;
        }
        if (c == '<') {
            inTag = true;
            continue;
        }
        // Tested after the tag handling, so the closing tag that ends the skipping is still seen.
        if (skip) continue;
        if (c == '&') {
            static const std::pair<const char*, const char*> entities[] = {
                {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&#39;", "'"}};
            bool matched = false;
            for (auto& [e, r] : entities)
                if (html.compare(i, std::strlen(e), e) == 0) {
                    out += r;
                    // One less than the entity's length, as the loop adds the last step. Replaced
                    // text is not scanned again: "&amp;lt;" becomes "&lt;", not "<".
                    i += std::strlen(e) - 1;
                    matched = true;
                    break;
                }
            if (matched) continue;
        }
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        // Runs of white space shrink to one space and vanish at a line's start; spaces from
        // "&nbsp;" bypass this and all stay.
        if (c == ' ' && (out.empty() || out.back() == ' ' || out.back() == '\n')) continue;
        out += c;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    base_ = baseURL;
    // An empty url_ tells finishLoad that html_ is already set.
    url_.clear();
    unsigned gen = ++generation_;
    loading_ = true;
    // The task must not keep the view alive; if the view is gone by then, nothing happens.
    std::weak_ptr<View> weak = weak_from_this();
    os::RunLoop::main().post([weak, gen, html] {
        if (auto s = weak.lock()) static_cast<WebView*>(s.get())->finishLoad(gen, true, html, {});
    });
}

void WebView::loadRequest(const std::string& url) {
    // A refusal comes before any change, so a load already under way goes on.
    if (delegate_ && !delegate_->shouldStartLoadWithRequest(this, url)) return;
    url_ = url;
    unsigned gen = ++generation_;
    loading_ = true;
    std::string html, error;
    bool ok = false;
    if (url.rfind("file://", 0) == 0) {
        std::ifstream f(url.substr(7), std::ios::binary);
        if (f) {
            html.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
            ok = true;
        } else {
            error = "file not found: " + url;
        }
    } else {
        error = "unsupported URL: " + url;
    }
    std::weak_ptr<View> weak = weak_from_this();
    os::RunLoop::main().post([weak, gen, ok, html, error] {
        if (auto s = weak.lock()) static_cast<WebView*>(s.get())->finishLoad(gen, ok, html, error);
    });
}

void WebView::stopLoading() {
    ++generation_;
    loading_ = false;
}

void WebView::finishLoad(unsigned gen, bool ok, const std::string& html, const std::string& error) {
    if (gen != generation_) return;
    auto keep = sharedFromThis();
    if (delegate_) delegate_->webViewDidStartLoad(this);
    // The delegate may have started another load or stopped this one in the call above.
    if (gen != generation_) return;
    loading_ = false;
    if (ok) {
        if (!url_.empty()) html_ = html;
        text_->setText(plainText(html));
        if (delegate_) delegate_->webViewDidFinishLoad(this);
    } else if (delegate_) {
        delegate_->didFailLoadWithError(this, error);
    }
}

}  // namespace ui
