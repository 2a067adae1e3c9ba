#pragma once

// Asked by a list table for its next page.
class CCTableViewDelegate {
public:
    virtual ~CCTableViewDelegate() = default;
    // Load the next page now (sent each time the footer starts loading).
    virtual void refresh() {}
    // A pull-down reload; the table never sends it.
    virtual void refreshHeader() {}
};
